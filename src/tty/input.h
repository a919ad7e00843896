#pragma once
// The input decoder: the bytes a terminal sends, turned into events. It is a
// pure state machine with no descriptor and no clock, so that a sequence
// split across reads, a lone ESC and a paste can be tested byte by byte.
//
// Bytes are fed as they arrive; an incomplete sequence (a UTF-8 character
// cut in two, an ESC that may start a sequence) is kept until more bytes
// arrive or the caller decides that no more are coming and calls Flush. The
// caller times that out (about 50 ms): a lone ESC is the Escape key, while
// ESC followed quickly by another key is that key with Alt.
//
// Bytes that are not valid UTF-8 become the raw-byte characters of
// base/utf8.h (U+DC00 + byte), so they reach the program losslessly.
// Sequences that carry no key (focus reports, unknown or malformed control
// sequences) are consumed and ignored without losing the input after them.
//
// A bracketed paste is collected whole and handed on as one PasteEvent,
// however large: nothing of it is decoded as keys.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "tty/event.h"

namespace tty {

class InputDecoder {
 public:
  // Appends bytes read from the terminal and decodes what is complete.
  void Feed(std::string_view bytes);
  // No more bytes came in time: takes what is held as it stands (a lone ESC
  // becomes Escape). Inside a bracketed paste it does nothing, because the
  // paste's end marker is still to come and the text must not be cut.
  void Flush();
  // The terminal went quiet inside a paste: the text so far goes out as a
  // PasteEvent with Ended clear. Until the end marker, characters, tabs and
  // line breaks still go out as pasted text (PasteEvents, one per Feed);
  // the marker ends the paste with an Ended PasteEvent, and any other key
  // ends it at once and is decoded as that key. Without an open paste it
  // does nothing.
  void EndPaste();
  // True when bytes are held that only a Flush will decode.
  bool Incomplete() const;
  // The next decoded event, in arrival order.
  std::optional<Event> Next();
  bool HasEvents() const { return !events_.empty(); }
  // True between a paste's start and end markers, until EndPaste.
  bool InPaste() const { return paste_; }

  // The longest control sequence kept while waiting for its final byte;
  // a longer one is garbage and is dropped.
  static constexpr std::size_t kMaxSequence = 64;

 private:
  // The result of decoding at the start of the held bytes.
  enum class Step { Done, NeedMore };

  void decode(bool flush);
  Step decodeOne(std::string_view in, bool flush, std::size_t& used);
  Step decodePaste(std::string_view in, std::size_t& used);
  Step decodeEscape(std::string_view in, bool flush, std::size_t& used);
  Step decodeCSI(std::string_view in, bool flush, std::size_t& used);
  Step decodeSS3(std::string_view in, bool flush, std::size_t& used);
  Step decodeRune(std::string_view in, bool flush, std::size_t& used);
  void controlKey(unsigned char b);
  void dispatchCSI(char priv, const int* params, int count, char final);
  void mouseSGR(int b, int x, int y, bool release);
  void mouseX10(int b, int x, int y);
  void key(Key code, char32_t ch = 0, std::uint8_t mods = ModNone);
  // Adds pasted bytes to text, line breaks made "\n" (a CR LF pair is one)
  // and other control characters left out.
  void addPasted(std::string& text, std::string_view bytes);
  void flushCut(bool ended);

  std::string held_;
  std::deque<Event> events_;
  bool paste_ = false;
  std::string pasteText_;
  // A paste cut short by EndPaste whose end marker is still to come, and
  // the text gathered for it since the last event.
  bool cut_ = false;
  std::string cutText_;
  // The last pasted byte was a CR: a line feed right after it is the same
  // line break.
  bool pastedCR_ = false;
  // Set while decoding the key after an ESC prefix: that key gets ModAlt.
  bool alt_ = false;
  // Dropping the rest of an overlong control sequence.
  bool skipping_ = false;
  // Mouse buttons held, as the reports so far tell.
  std::uint8_t buttons_ = ButtonNone;
};

}  // namespace tty
