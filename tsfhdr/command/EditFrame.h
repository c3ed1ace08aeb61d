// The frame every queued edit runs in. The repack does not look at an edit's result and a
// thrown exception would fail the whole top-level file (every other edit of a language pack
// lost), so each edit is wrapped: an exception becomes one log line naming the edit and the
// result 0, and the file is written back as the edit left it.
#pragma once
#include <string>

#include "command/RandoSession.h"

// The same edit, made safe to run. The name appears in the log line.
EditAction guardEdit(std::string name, EditAction action);

// The file as the class an edit expects, or null (the edit then returns 0 without a log line).
template <class T>
T* editTarget(FileType* file) {
  return dynamic_cast<T*>(file);
}
