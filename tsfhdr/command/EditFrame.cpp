/*
 * Wraps an edit in a lambda that owns its name and action, so that a failure, a skip or an
 * exception comes back as an EditResult carrying that name.
 */
#include "command/EditFrame.h"

#include <exception>
#include <utility>

#include "utility/error_log.h"

EditAction guardEdit(std::string name, EditAction action) {
  return [name = std::move(name), action = std::move(action)](RandoSession* session, FileType* file) {
    std::string thrown;
    try {
      EditResult result = action(session, file);
      if (result.done()) return result;
      return result.failed() ? editFailed(name + ": " + result.reason()) : editSkipped(name + ": " + result.reason());
    } catch (const std::exception& e) {
      thrown = "Encountered an exception in edit " + name + ": " + e.what();
    } catch (...) {
      thrown = "Encountered an exception in edit " + name;
    }
    // Reached only after a throw; a failure the action returns is not logged here.
    ErrorLog::getInstance().log(thrown);
    return editFailed(thrown);
  };
}
