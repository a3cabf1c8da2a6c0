/*
 * Destroys or disables an object or its named child, either from awake when destroyOnCreate is set
 * or through the calls registered in the constructor. The delay applies only when awake destroys
 * the object itself.
 */
#include "game/obstacles/destroyer.hpp"

#include "platform/scene.hpp"

Destroyer::Destroyer() {
  registerCall("DestroyChildObject", [this] { DestroyChildObject(); });
  registerCall("DisableChildObject", [this] { DisableChildObject(); });
  registerCall("DestroySelf", [this] { DestroySelf(); });
}

void Destroyer::awake() {
  if (!destroyOnCreate) return;
  if (findChild)
    DestroyChildObject();
  else
    scene().destroy(object(), createDestroyDelay);
}

void Destroyer::DestroyChildObject() {
  // A child that isn't found is simply skipped.
  if (platform::Object* child = object().findChild(namedChild)) scene().destroy(*child);
}

void Destroyer::DisableChildObject() {
  platform::Object* child = object().findChild(namedChild);
  if (child && child->activeSelf()) child->setActive(false);
}

void Destroyer::DestroySelf() { scene().destroy(object()); }
