/*
 * Posts a form to the score service and logs how the request ended.
 */
#include "game/scores/post_data_script.hpp"

#include "platform/engine.hpp"

// Replaces whatever url held, so PostData needs this to have run first.
void PostDataScript::start() { url = baseAddressSetting; }

void PostDataScript::PostData(const std::string& endpoint, const platform::Form& post) {
  platform::Form form;
  for (const auto& field : post) form.push_back(field);
  auto request = engine().http().postForm(url + endpoint, form);
  startRoutine(WaitForRequest(std::move(request)));
}

// Taking the shared pointer by value keeps the request alive in the routine after PostData has
// returned.
platform::Routine PostDataScript::WaitForRequest(std::shared_ptr<platform::HttpRequest> request) {
  co_await request;
  if (!request->error().empty())
    engine().log().line("WWW Error: ", request->error());
  else
    engine().log().line("WWW Ok!: ", request->text());
}
