// Objects, components and the streaming model of the window layout.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TObject {
  public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {};

// One stored property value of the window layout.
struct TLayoutValue {
    enum class Kind { Integer, Float, String, Identifier, Set };
    Kind ValueKind = Kind::Integer;
    std::int64_t Int = 0;
    double Float = 0;
    std::string Text;               // String: UTF-8; Identifier: the name
    std::vector<std::string> Items; // Set: the member names in stored order

    // Typed access; each raises EReadError naming prop when the kind does not fit.
    std::int64_t AsInteger(const std::string& prop) const;
    double AsFloat(const std::string& prop) const; // Integer or Float
    bool AsBoolean(const std::string& prop) const; // Identifier True / False
    const std::string& AsString(const std::string& prop) const;
    const std::string& AsIdentifier(const std::string& prop) const;
    const std::vector<std::string>& AsSet(const std::string& prop) const;
};

class TComponent;

// What the layout reader offers a component while it reads that component's properties.
class TLayoutContext {
  public:
    virtual ~TLayoutContext() = default;
    // The root's published handler of that name; raises EReadError when there is none.
    virtual TNotifyEvent FindMethod(const std::string& name) = 0;
};

class TComponent : public TPersistent {
  public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override; // frees the owned components, newest first
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string Name;
    TComponent* Owner() const { return FOwner; }
    const std::vector<TComponent*>& Components() const { return FComponents; }

    // Layout streaming. The default implementations raise EReadError for an unknown property
    // and for a child that the component cannot hold.
    virtual void ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context);
    virtual void InsertLayoutChild(TComponent* child);
    // Runs once the whole layout has been read, children first.
    virtual void Loaded() {}

    // Published members, looked up by name (the form class fills these in).
    virtual bool AssignPublishedField(const std::string& name, TComponent* value);
    virtual TNotifyEvent PublishedMethod(const std::string& name);

  private:
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
};

using TComponentFactory = std::function<TComponent*(TComponent* owner)>;
void RegisterComponentClass(const std::string& className, TComponentFactory factory);
// Compared without regard to letter case; an empty function when unknown.
TComponentFactory FindComponentClass(const std::string& className);
