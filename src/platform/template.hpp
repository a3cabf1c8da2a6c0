#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace platform {

class Object;

// A recipe for a fresh object tree (a prefab): it names the root and fills it with
// components and children. Scene::instantiate makes the copies.
class Template {
 public:
  using Build = std::function<void(Object& root)>;
  Template(std::string name, Build build) : name_(std::move(name)), build_(std::move(build)) {}

  const std::string& name() const { return name_; }
  void build(Object& root) const {
    if (build_) build_(root);
  }

 private:
  std::string name_;
  Build build_;
};

using TemplateRef = std::shared_ptr<const Template>;

inline TemplateRef makeTemplate(std::string name, Template::Build build) {
  return std::make_shared<const Template>(std::move(name), std::move(build));
}

}  // namespace platform
