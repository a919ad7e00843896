// A scripted agent on the protocol's own SDK, the peer of the agent client's
// integration tests. The first word of each prompt's text picks what the
// turn does; the rest of the text is its argument.
//
//   chunks          three message chunks: "Hel", "lo", " world"
//   thought         a thought chunk, then a message chunk
//   plan            a plan, then the same plan with its first step done
//   tool            a tool call with two updates, each with output
//   read PATH       reads lines 2 and 3 of PATH and replies with them
//   write PATH      asks permission to write PATH; writes it when allowed
//   flood N         asks N permission questions at once, then tells how
//                   many were allowed
//   slow            a chunk, then waits for session/cancel ("cancelled")
//   max             ends the turn with "max_tokens"
//   usage           a usage update (used 1234 of 200000)
//   commands        announces two commands
//   echo            replies with the prompt's blocks as JSON
//   wait MS         waits MS milliseconds, then replies "waited"
//   exit            a chunk, then the agent exits with status 3
//   garble KIND     writes a line the client cannot read, then waits: KIND
//                   json (not JSON), deep (nested 100 000 levels deep) or
//                   long (a line of over 64 MiB)
//
// Environment: SCRIPTED_AGENT_AUTH=1 asks for a log-in; SCRIPTED_AGENT_NAME
// sets the name the agent reports.
import { Readable, Writable } from "node:stream";
import * as acp from "@agentclientprotocol/sdk";

const sessions = new Map(); // session id -> { cancel: function to end a waiting turn }
let nextSession = 0;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function chunk(kind, text) {
  return { sessionUpdate: kind, content: { type: "text", text } };
}

async function say(client, sessionId, update) {
  await client.notify(acp.methods.client.session.update, { sessionId, update });
}

function promptText(prompt) {
  return prompt.filter((b) => b.type === "text").map((b) => b.text).join("");
}

async function turn({ params, client }) {
  const sessionId = params.sessionId;
  const text = promptText(params.prompt);
  const [word, ...rest] = text.trim().split(" ");
  const arg = rest.join(" ");
  const tell = (update) => say(client, sessionId, update);
  switch (word) {
    case "chunks":
      for (const piece of ["Hel", "lo", " world"]) await tell(chunk("agent_message_chunk", piece));
      break;
    case "thought":
      await tell(chunk("agent_thought_chunk", "thinking it over"));
      await tell(chunk("agent_message_chunk", "an answer"));
      break;
    case "plan": {
      const steps = [
        { content: "read the code", priority: "high", status: "pending" },
        { content: "write the fix", priority: "medium", status: "pending" },
      ];
      await tell({ sessionUpdate: "plan", entries: steps });
      steps[0].status = "completed";
      await tell({ sessionUpdate: "plan", entries: steps });
      break;
    }
    case "tool":
      await tell({
        sessionUpdate: "tool_call",
        toolCallId: "call-1",
        title: "List files",
        kind: "execute",
        status: "pending",
        rawInput: { command: "ls\n-l" },
      });
      await tell({
        sessionUpdate: "tool_call_update",
        toolCallId: "call-1",
        status: "in_progress",
        content: [{ type: "content", content: { type: "text", text: "a.py" } }],
      });
      await tell({
        sessionUpdate: "tool_call_update",
        toolCallId: "call-1",
        status: "completed",
        content: [{ type: "diff", path: "/p/b.py", oldText: "x", newText: "y" }],
      });
      break;
    case "read": {
      const got = await client.request(acp.methods.client.fs.readTextFile, { sessionId, path: arg, line: 2, limit: 2 });
      await tell(chunk("agent_message_chunk", got.content));
      break;
    }
    case "write": {
      const answer = await client.request(acp.methods.client.session.requestPermission, {
        sessionId,
        toolCall: { toolCallId: "call-w", title: "Write " + arg, kind: "edit", status: "pending", rawInput: { path: arg } },
        options: [
          { optionId: "allow", name: "Allow", kind: "allow_once" },
          { optionId: "reject", name: "Reject", kind: "reject_once" },
        ],
      });
      const allowed = answer.outcome.outcome === "selected" && answer.outcome.optionId === "allow";
      if (allowed) {
        await client.request(acp.methods.client.fs.writeTextFile, { sessionId, path: arg, content: "written by the agent\n" });
      }
      await tell(chunk("agent_message_chunk", allowed ? "wrote it" : `not written (${JSON.stringify(answer.outcome)})`));
      break;
    }
    case "flood": {
      const n = Number(arg) || 0;
      const answers = await Promise.all(
        Array.from({ length: n }, (_, i) =>
          client.request(acp.methods.client.session.requestPermission, {
            sessionId,
            toolCall: { toolCallId: "flood-" + i, title: "Question " + (i + 1) + " of " + n, kind: "execute", status: "pending" },
            options: [
              { optionId: "allow", name: "Allow", kind: "allow_once" },
              { optionId: "reject", name: "Reject", kind: "reject_once" },
            ],
          }),
        ),
      );
      const allowed = answers.filter((a) => a.outcome.outcome === "selected" && a.outcome.optionId === "allow").length;
      await tell(chunk("agent_message_chunk", `${allowed} of ${n} allowed`));
      break;
    }
    case "slow": {
      await tell(chunk("agent_message_chunk", "working"));
      await new Promise((resolve) => {
        sessions.get(sessionId).cancel = resolve;
      });
      return { stopReason: "cancelled" };
    }
    case "max":
      await tell(chunk("agent_message_chunk", "too long"));
      return { stopReason: "max_tokens" };
    case "usage":
      await tell({ sessionUpdate: "usage_update", used: 1234, size: 200000 });
      break;
    case "commands":
      await tell({
        sessionUpdate: "available_commands_update",
        availableCommands: [
          { name: "test", description: "run the tests" },
          { name: "explain", description: "explain some code", input: { hint: "what to explain" } },
        ],
      });
      break;
    case "echo":
      await tell(chunk("agent_message_chunk", JSON.stringify(params.prompt)));
      break;
    case "wait":
      await sleep(Number(arg) || 0);
      await tell(chunk("agent_message_chunk", "waited " + arg));
      break;
    case "exit":
      await tell(chunk("agent_message_chunk", "bye"));
      process.exit(3);
      break;
    case "garble": {
      const lines = {
        json: "hello there\n",
        deep: "[".repeat(100000) + "]".repeat(100000) + "\n",
        long: "x".repeat(64 * 1024 * 1024 + 1) + "\n",
      };
      process.stdout.write(lines[arg] ?? lines.json);
      await new Promise(() => {}); // until the client stops the agent
      break;
    }
    default:
      await tell(chunk("agent_message_chunk", "unknown scenario: " + text));
  }
  return { stopReason: "end_turn" };
}

acp
  .agent({ name: "scripted-agent" })
  .onRequest(acp.methods.agent.initialize, () => ({
    protocolVersion: acp.PROTOCOL_VERSION,
    agentCapabilities: { promptCapabilities: { embeddedContext: true } },
    agentInfo: { name: process.env.SCRIPTED_AGENT_NAME || "scripted-agent", version: "2.4.0" },
    authMethods: process.env.SCRIPTED_AGENT_AUTH ? [{ id: "login", name: "Log in with a browser" }] : [],
  }))
  .onRequest(acp.methods.agent.session.new, () => {
    const sessionId = "session-" + nextSession++;
    sessions.set(sessionId, {});
    return { sessionId };
  })
  .onRequest(acp.methods.agent.session.prompt, turn)
  .onNotification(acp.methods.agent.session.cancel, ({ params }) => {
    const s = sessions.get(params.sessionId);
    if (s && s.cancel) s.cancel();
  })
  .connect(acp.ndJsonStream(Writable.toWeb(process.stdout), Readable.toWeb(process.stdin)));
