#pragma once
// Which read method the drive object chose and whether the drive is prepared
// for it. Detection chooses a method by trial reads; the method's one-time
// preparation (a pause, mode selects) is sent before its first read and again
// after anything that may have undone it (a new disc, the block length put
// back). The methods themselves are rows of read_methods.h.
#include <cstdint>

namespace quor {

struct ReadMethodRow;
struct ReadCommandRow;

class ReadMethodState {
 public:
  // The chosen method's number and command family; 0 for none chosen.
  std::int32_t ReadMethod() const { return m_ReadMethod; }
  std::int32_t ReadCommandType() const { return m_ReadCommandType; }
  // Whether a command family is chosen: without one the next read detects.
  bool Chosen() const;
  // The rows of the chosen method and command family; null for none.
  const ReadMethodRow* Method() const;
  const ReadCommandRow* Command() const;

  // Takes `method` and its command family, not yet prepared.
  void Choose(std::int32_t method);
  // Back to no method chosen, as a new drive object starts.
  void Forget();

  // Whether the chosen method has a preparation the drive has not had yet.
  bool NeedsPreparation() const;
  void MarkPrepared() { m_ReadModePrepared = true; }
  // The drive may have lost the preparation: the next read sends it again.
  void ForgetPreparation() { m_ReadModePrepared = false; }

 private:
  std::int32_t m_ReadCommandType = 0;
  std::int32_t m_ReadMethod = 0;
  bool m_ReadModePrepared = false;
};

}  // namespace quor
