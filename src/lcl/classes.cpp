/*
 * Implements typed reads of stored layout values, the ownership tree of components and a registry
 * of component factories keyed by class name. Each TLayoutValue accessor checks the stored kind
 * and raises EReadError naming the property when the kind does not fit. A component made with an
 * owner joins the owner's list. Destroying the owner deletes the components in that list, newest
 * first, and a component destroyed on its own removes itself from its owner's list. Class names
 * are stored lowercased, so registration and lookup ignore ASCII letter case.
 */
#include "lcl/classes.h"

#include "rtl/exceptions.h"
#include "rtl/sysutils.h"

#include <algorithm>
#include <map>

namespace {

[[noreturn]] void WrongKind(const std::string& prop) {
    throw EReadError("Invalid property value for " + prop);
}

// A function-local static, so the map exists on first use whatever the order in which other files'
// static initializers register classes.
std::map<std::string, TComponentFactory>& Registry() {
    static std::map<std::string, TComponentFactory> registry;
    return registry;
}

} // namespace

std::int64_t TLayoutValue::AsInteger(const std::string& prop) const {
    if (ValueKind != Kind::Integer) WrongKind(prop);
    return Int;
}

double TLayoutValue::AsFloat(const std::string& prop) const {
    // An Integer widens to double, so a property read as a float accepts both 2 and 2.5.
    if (ValueKind == Kind::Integer) return static_cast<double>(Int);
    if (ValueKind != Kind::Float) WrongKind(prop);
    return Float;
}

bool TLayoutValue::AsBoolean(const std::string& prop) const {
    // Only an Identifier spelled true or false, in any letter case, is a boolean; a String 'True'
    // or an Integer 1 ends in WrongKind.
    if (ValueKind == Kind::Identifier) {
        std::string v = LowerAscii(Text);
        if (v == "true") return true;
        if (v == "false") return false;
    }
    WrongKind(prop);
}

const std::string& TLayoutValue::AsString(const std::string& prop) const {
    if (ValueKind != Kind::String) WrongKind(prop);
    return Text;
}

const std::string& TLayoutValue::AsIdentifier(const std::string& prop) const {
    if (ValueKind != Kind::Identifier) WrongKind(prop);
    return Text;
}

const std::vector<std::string>& TLayoutValue::AsSet(const std::string& prop) const {
    if (ValueKind != Kind::Set) WrongKind(prop);
    return Items;
}

TComponent::TComponent(TComponent* owner) : FOwner(owner) {
    if (owner) owner->FComponents.push_back(this);
}

TComponent::~TComponent() {
    // Each child is popped and has its owner cleared before it is deleted, so the child's
    // destructor skips the search of this list for itself.
    while (!FComponents.empty()) {
        TComponent* c = FComponents.back();
        FComponents.pop_back();
        c->FOwner = nullptr;
        delete c;
    }
    // Erase-remove drops every entry equal to this from the owner's list.
    if (FOwner) {
        auto& siblings = FOwner->FComponents;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::ReadProperty(const std::string& name, const TLayoutValue&, TLayoutContext&) {
    throw EReadError("Unknown property: \"" + name + "\" of " + Name);
}

void TComponent::InsertLayoutChild(TComponent* child) {
    throw EReadError(Name + " cannot hold " + child->Name);
}

bool TComponent::AssignPublishedField(const std::string&, TComponent*) {
    return false;
}

TNotifyEvent TComponent::PublishedMethod(const std::string&) {
    return {};
}

void RegisterComponentClass(const std::string& className, TComponentFactory factory) {
    // Registering a name again replaces the earlier factory, and "TForm" and "tform" share one
    // entry.
    Registry()[LowerAscii(className)] = std::move(factory);
}

TComponentFactory FindComponentClass(const std::string& className) {
    auto it = Registry().find(LowerAscii(className));
    return it == Registry().end() ? TComponentFactory{} : it->second;
}
