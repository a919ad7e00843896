#include "app/read_progress.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "app/dialogs.h"
#include "base/path.h"
#include "base/text.h"

namespace app {

namespace {

// Input held while a box shows, at most: past it (a mouse moved for a long
// while over a slow read) more is dropped.
constexpr std::size_t maxHeld = 1024;

bool isInput(const tty::Event& e) {
  return std::holds_alternative<tty::KeyEvent>(e) || std::holds_alternative<tty::MouseEvent>(e) ||
         std::holds_alternative<tty::PasteEvent>(e);
}

// The text of the refusal itself, without the operations that passed it on.
std::string ownText(const base::Error& err) {
  for (const base::Error* e = &err; e->Cause() != nullptr; e = e->Cause()) {
    if (e->Cause()->Cause() == nullptr) return e->Message();
  }
  return err.Message();
}

}  // namespace

std::string readNotice(const std::string& path, const base::Error& err, bool reload) {
  const std::string name = base::BaseName(path);
  if (err.Is(buffer::ErrReadStopped)) {
    return reload ? "Stopped reading " + name + " again; the window keeps the text it had" : "Stopped reading " + name;
  }
  if (err.Is(buffer::ErrTooBig)) return (reload ? "Cannot reload " : "Cannot open ") + name + ": " + ownText(err);
  return "";
}

ReadWatch::ReadWatch(ReadProgressHost& host, const base::Clock& clock, std::string name)
    : host_(host), clock_(clock), name_(base::BaseName(name)), start_(clock()) {
  options_.Progress = [this](std::uint64_t read, std::uint64_t size) { return progress(read, size); };
}

ReadWatch::~ReadWatch() {
  // Back in the order they came, in front of whatever the screen has not
  // delivered yet.
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (!(stopped_ && isInput(*it))) host_.Requeue(std::move(*it));
  }
  if (woken_) host_.Wake();
}

bool ReadWatch::progress(std::uint64_t read, std::uint64_t size) {
  const auto now = clock_();
  if (now - start_ < readProgressAfter) return true;
  if (!drawn_ || now - *drawn_ >= readProgressRedraw) {
    draw(read, size);
    drawn_ = now;
  }
  return takeInput();
}

bool ReadWatch::takeInput() {
  while (std::optional<tty::Event> e = host_.PollNow()) {
    if (const auto* k = std::get_if<tty::KeyEvent>(&*e); k != nullptr && k->Code == tty::Key::Escape) {
      stopped_ = true;
      return false;
    }
    if (std::holds_alternative<tty::InterruptEvent>(*e)) {
      woken_ = true;
      continue;
    }
    const bool ending = std::holds_alternative<tty::EndEvent>(*e);
    if (ending || !isInput(*e) || held_.size() < maxHeld) held_.push_back(std::move(*e));
    if (ending) {
      stopped_ = true;
      return false;
    }
  }
  return true;
}

void ReadWatch::draw(std::uint64_t read, std::uint64_t size) {
  std::string amount = base::SizeText(read);
  if (size > 0) amount += " of " + base::SizeText(std::max(read, size));
  if (!box_) {
    // Centred on the screen as it is when the box first shows; a resize
    // meanwhile moves it at the next drawing.
    constexpr int w = smallDialogWidth;
    constexpr int h = 7;
    box_ = ui::NewDialog("Reading");
    box_->SetBounds({0, 0, w, h});
    const auto add = [&](std::string text, int y) {
      auto l = ui::NewLabel(std::move(text));
      l->SetBounds(box_->Layout(3, y, w - 6, 1));
      return box_->Add(std::move(l));
    };
    add(name_, 2);
    amount_ = add(amount, 3);
    add("Esc stops", 5);
  }
  amount_->SetText(amount);
  box_->CenterIn(host_.ScreenRect());
  host_.DrawOver(*box_);
}

}  // namespace app
