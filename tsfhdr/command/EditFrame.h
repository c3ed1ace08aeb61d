// The frame every queued edit runs in. A thrown exception would fail the whole top-level file
// with a line that names no edit, so each edit is wrapped: an exception becomes one log line
// naming the edit and the edit's failure, and a failure or a skip of the edit carries its name.
#pragma once
#include <string>

#include "command/RandoSession.h"

// The same edit, made safe to run. The name appears in the log line and in the result's reason.
EditAction guardEdit(std::string name, EditAction action);

// The file as the class an edit expects, or null (the edit then fails: it was queued on a file
// it cannot edit).
template <class T>
T* editTarget(FileType* file) {
  return dynamic_cast<T*>(file);
}

// The reason of an edit handed a file of another class than the one it expects.
inline EditResult wrongFileClass() { return editFailed("the file is not of the kind this edit is for"); }
