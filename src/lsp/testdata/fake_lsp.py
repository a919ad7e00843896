#!/usr/bin/env python3
"""A language server for tests, over standard input and output.

It keeps every open document's text by applying the changes it is sent
(ranges in UTF-16 units, as the protocol counts, on lines cut as pylsp cuts
its copy), publishes an error for each line holding "ERR" and a warning for
each line holding "WARN" (on lines counted as pylsp counts them in the
positions it speaks of: ended by LF, CR LF or CR), answers hover
with the document's whole text as it holds it, and answers other requests
from a JSON file of canned results (method -> result, or {"error": {...}}).

  fake_lsp.py [--sync N] [--answers FILE] [--pidfile FILE]
              [--silent] [--init-error] [--exit-after-init N] [--stall]
              [--discard] [--pause-after-open SECONDS]
              [--exit-in-init N] [--init-reply RAW] [--offers NAME,...]
              [--slow-completion SECONDS]
              [--hold METHOD,... --release FILE] [--log FILE]
              [--positions FILE]

--init-reply writes RAW (\r\n for line breaks) instead of an answer to
initialize; --offers names the providers the answer lists (all of them
without it); --slow-completion answers completion requests that late,
reading and answering everything else meanwhile. --hold keeps the answers
to the requests of those methods until FILE appears, then sends them in
order and removes FILE; a held request that is cancelled ($/cancelRequest)
is answered at once with the error RequestCancelled (-32800), as pylsp
does. --log appends a line for each message received: its method, and the
id of the request it is or cancels. --positions appends a line for each
request about a position: its method and the position as line:character.
"""
import json
import os
import re
import sys
import threading
import time

args = sys.argv[1:]


def opt(name, default=None):
    if name in args:
        i = args.index(name)
        return args[i + 1] if i + 1 < len(args) and not args[i + 1].startswith("--") else True
    return default


if opt("--pidfile"):
    with open(opt("--pidfile") + ".new", "w") as f:
        f.write(str(os.getpid()))
    os.rename(opt("--pidfile") + ".new", opt("--pidfile"))

answers = {}
if opt("--answers"):
    with open(opt("--answers")) as f:
        answers = json.load(f)

inp = sys.stdin.buffer
out = sys.stdout.buffer
docs = {}


def read():
    length = None
    while True:
        line = inp.readline()
        if not line:
            sys.exit(0)
        line = line.strip()
        if not line:
            break
        name, _, value = line.decode().partition(":")
        if name.lower() == "content-length":
            length = int(value)
    return json.loads(inp.read(length))


lock = threading.Lock()


def send(msg):
    body = json.dumps(msg).encode()
    with lock:
        out.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        out.flush()


providers = ["completionProvider", "hoverProvider", "definitionProvider", "typeDefinitionProvider",
             "implementationProvider", "referencesProvider", "documentSymbolProvider",
             "workspaceSymbolProvider"]


def capabilities():
    sync = int(opt("--sync", "2"))
    caps = {"textDocumentSync": {"openClose": True, "change": sync}}
    offered = opt("--offers")
    for name in providers:
        if offered is None or offered is True:
            caps[name] = True
        else:
            caps[name] = name in offered.split(",")
    return caps


def offset(text, pos):
    """The index in text of a protocol position, clamped to the text; lines
    end where Python's splitlines ends them, as in pylsp."""
    lines = text.splitlines(True)
    if pos["line"] >= len(lines):
        return len(text)
    start = sum(len(l) for l in lines[: pos["line"]])
    line = lines[pos["line"]]
    line = (line.splitlines() or [""])[0]  # without its line end
    units = 0
    for i, ch in enumerate(line):
        if units >= pos["character"]:
            return start + i
        units += 2 if ord(ch) > 0xFFFF else 1
    return start + len(line)


twice = set()

held = {}  # request id -> its answer, kept until the release file appears
held_lock = threading.Lock()


def release_when_told():
    path = opt("--release")
    while True:
        time.sleep(0.01)
        with held_lock:
            if not held or not os.path.exists(path):
                continue
            replies = list(held.values())
            held.clear()
            os.remove(path)
        for reply in replies:
            send(reply)


if opt("--hold"):
    threading.Thread(target=release_when_told, daemon=True).start()


def log(msg):
    if not opt("--log"):
        return
    line = msg.get("method") or "(answer)"
    if "id" in msg:
        line += " %s" % json.dumps(msg["id"])
    elif line == "$/cancelRequest":
        line += " %s" % json.dumps(msg.get("params", {}).get("id"))
    with open(opt("--log"), "a") as f:
        f.write(line + "\n")


def log_position(msg):
    position = (msg.get("params") or {}).get("position") if "id" in msg else None
    if not opt("--positions") or not position:
        return
    with open(opt("--positions"), "a") as f:
        f.write("%s %d:%d\n" % (msg["method"], position["line"], position["character"]))


def publish(uri):
    diags = []
    if uri in twice:
        diags.append({"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}},
                      "severity": 1, "message": "opened twice"})
    for n, line in enumerate(re.split(r"\r\n|\r|\n", docs[uri])):
        for word, sev in (("ERR", 1), ("WARN", 2)):
            if word in line:
                diags.append({"range": {"start": {"line": n, "character": 0},
                                        "end": {"line": n, "character": len(line)}},
                              "severity": sev, "message": "%s on line %d" % (word.lower(), n + 1)})
    send({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
          "params": {"uri": uri, "diagnostics": diags}})


def answer(msg):
    method = msg["method"]
    if method == "textDocument/hover" and method not in answers:
        text = docs.get(msg["params"]["textDocument"]["uri"], "")
        return {"result": {"contents": {"kind": "plaintext", "value": "TEXT:" + text}}}
    if method == "shutdown":
        return {"result": None}
    if method not in answers:
        return {"error": {"code": -32601, "message": "Method Not Found: " + method}}
    canned = answers[method]
    if isinstance(canned, dict) and "error" in canned:
        return {"error": canned["error"]}
    return {"result": canned}


while True:
    msg = read()
    method = msg.get("method")
    log(msg)
    log_position(msg)
    if "id" in msg and method == "initialize":
        if opt("--silent"):
            while inp.read(65536):
                pass
            sys.exit(0)
        if opt("--exit-in-init"):
            sys.exit(int(opt("--exit-in-init")))
        if opt("--init-reply"):
            out.write(opt("--init-reply").replace("\\r\\n", "\r\n").encode())
            out.flush()
            while inp.read(65536):
                pass
            sys.exit(0)
        if opt("--init-error"):
            send({"jsonrpc": "2.0", "id": msg["id"], "error": {"code": -32603, "message": "no workspace"}})
            continue
        send({"jsonrpc": "2.0", "id": msg["id"], "result": {"capabilities": capabilities()}})
        continue
    if method == "initialized":
        if opt("--exit-after-init"):
            sys.exit(int(opt("--exit-after-init")))
        if opt("--stall"):
            while True:
                time.sleep(60)
        if opt("--discard"):
            while inp.read(1 << 20):
                pass
            sys.exit(0)
        continue
    if method == "exit":
        sys.exit(0)
    if "id" in msg and method is not None:
        reply = {"jsonrpc": "2.0", "id": msg["id"]}
        reply.update(answer(msg))
        if opt("--hold") and method in opt("--hold").split(","):
            with held_lock:
                held[json.dumps(msg["id"])] = reply
            continue
        if method == "textDocument/completion" and opt("--slow-completion"):
            late = threading.Timer(float(opt("--slow-completion")), send, [reply])
            late.daemon = True
            late.start()
            continue
        send(reply)
        continue
    params = msg.get("params", {})
    if method == "$/cancelRequest":
        with held_lock:
            cancelled = held.pop(json.dumps(params.get("id")), None)
        if cancelled is not None:
            send({"jsonrpc": "2.0", "id": cancelled["id"],
                  "error": {"code": -32800, "message": "Request cancelled"}})
    elif method == "textDocument/didOpen":
        uri = params["textDocument"]["uri"]
        if uri in docs:
            twice.add(uri)
        docs[uri] = params["textDocument"]["text"]
        publish(uri)
        if opt("--pause-after-open"):
            time.sleep(float(opt("--pause-after-open")))
    elif method == "textDocument/didChange":
        uri = params["textDocument"]["uri"]
        for c in params["contentChanges"]:
            if "range" in c:
                t = docs[uri]
                docs[uri] = t[: offset(t, c["range"]["start"])] + c["text"] + t[offset(t, c["range"]["end"]):]
            else:
                docs[uri] = c["text"]
        publish(uri)
    elif method == "textDocument/didClose":
        docs.pop(params["textDocument"]["uri"], None)
