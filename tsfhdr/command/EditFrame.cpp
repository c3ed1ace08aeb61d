#include "command/EditFrame.h"

#include <exception>
#include <utility>

#include "utility/error_log.h"

EditAction guardEdit(std::string name, EditAction action) {
  return [name = std::move(name), action = std::move(action)](RandoSession* session, FileType* file) -> int {
    try {
      return action(session, file);
    } catch (const std::exception& e) {
      ErrorLog::getInstance().log("Encountered an exception in edit " + name + ": " + e.what());
    } catch (...) {
      ErrorLog::getInstance().log("Encountered an exception in edit " + name);
    }
    return 0;
  };
}
