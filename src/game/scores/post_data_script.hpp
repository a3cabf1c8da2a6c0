#pragma once

#include <memory>
#include <string>

#include "platform/behaviour.hpp"

// Sends the score of a won level to the score service and forgets it: the game never
// waits for the answer, and one log line tells how the request ended.
class PostDataScript : public platform::Behaviour {
 public:
  // Base address of the score service, its path ending in "/api/v2/".
  std::string url;
  // The base address the game is set up with; it becomes `url` when the scene starts.
  std::string baseAddressSetting;

  void start() override;

  // Posts the fields in the order given to `url` followed directly by `endpoint` (joined as
  // text, so ".../api/v2/" and "/kelvark/scores" give two slashes in a row, which the
  // service expects).
  void PostData(const std::string& endpoint, const platform::Form& post);

 private:
  platform::Routine WaitForRequest(std::shared_ptr<platform::HttpRequest> request);
};
