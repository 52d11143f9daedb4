// Progress of an ink-table build. The dialogs supply a window; here a
// terminal line and a silent implementation.
#pragma once

namespace kr {

class TableProgress {
 public:
  virtual ~TableProgress() = default;
  virtual void Begin() = 0;                // "Building Lookup Tables..."
  virtual void Position(int percent) = 0;  // 0..100
  virtual void Tile(int tile) = 0;         // 0..64, one per 4291 nodes
  virtual void End() = 0;                  // also after a failure
};

class NullTableProgress final : public TableProgress {
 public:
  void Begin() override {}
  void Position(int) override {}
  void Tile(int) override {}
  void End() override {}
};

// A progress line on standard error when it is a terminal; nothing otherwise.
class TerminalTableProgress final : public TableProgress {
 public:
  TerminalTableProgress();
  void Begin() override;
  void Position(int percent) override;
  void Tile(int) override {}
  void End() override;

 private:
  bool Tty_ = false;
  bool Open_ = false;
  int Last_ = -1;
};

}  // namespace kr
