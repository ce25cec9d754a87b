/*
 * Keeps the choice as two numbers, looked up in the constant tables on each call, plus a flag that
 * choosing a method clears.
 */
#include "cdrom/read_method_state.h"

#include "cdrom/read_methods.h"

namespace quor {

bool ReadMethodState::Chosen() const { return m_ReadCommandType != kNoReadCommand; }

const ReadMethodRow* ReadMethodState::Method() const { return FindReadMethod(m_ReadMethod); }

const ReadCommandRow* ReadMethodState::Command() const { return FindReadCommand(m_ReadCommandType); }

void ReadMethodState::Choose(std::int32_t method) {
  m_ReadMethod = method;
  // A number without a row leaves Chosen() false.
  m_ReadCommandType = CommandTypeOf(method);
  m_ReadModePrepared = false;
}

void ReadMethodState::Forget() { *this = ReadMethodState{}; }

bool ReadMethodState::NeedsPreparation() const {
  const ReadMethodRow* method = Method();
  // Steps end at the first None, so methods 1 and 2, whose first step is None, never need
  // preparing.
  const bool hasPreparation = method != nullptr && method->preparation[0].kind != PreparationStep::Kind::None;
  return hasPreparation && !m_ReadModePrepared;
}

}  // namespace quor
