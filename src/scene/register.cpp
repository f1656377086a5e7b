/*
 * Adds each scene class to the component registry under its class name, with a factory that
 * constructs it for a given owner, so that layouts can create it.
 */
#include "scene/d2.h"

namespace {

// Registers one scene class under its own name.
template <class T> void Register(const char* name) {
    RegisterComponentClass(name, [](TComponent* owner) -> TComponent* { return new T(owner); });
}

} // namespace

void RegisterSceneClasses() {
    Register<TD2Scene>("TD2Scene");
    Register<TD2Background>("TD2Background");
    Register<TD2Panel>("TD2Panel");
    Register<TD2Label>("TD2Label");
    Register<TD2CornerButton>("TD2CornerButton");
    Register<TD2Memo>("TD2Memo");
}
