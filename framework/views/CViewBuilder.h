// Builders of the view and window classes a layout text may name. Each class has one builder,
// registered under its class name from its layer's table; the layout generator finds
// builders by name, lets them adjust a view's parameters while it is measured, and asks them to
// make or configure the view once the layout is solved. Pane builders live with the panes.
#pragma once

#include <memory>
#include <span>

#include "framework/process/Registries.h"

namespace Tarvik {

class CContext;
class CExecutable;
class CView;
class CViewParams;
class CWindow;

template <typename T>
class CViewBuilder;

template <>
class CViewBuilder<CView> : public CViewBuilderBase {
public:
    explicit CViewBuilder(const char* className, Kind kind = kView) : CViewBuilderBase(className, kind) {}
};

template <>
class CViewBuilder<CContext> : public CViewBuilder<CView> {
public:
    explicit CViewBuilder(const char* className, Kind kind = kView) : CViewBuilder<CView>(className, kind) {}
};

// What the generator asks of a pane class's builder.
class CPaneBuilderBase : public CViewBuilder<CView> {
public:
    explicit CPaneBuilderBase(const char* className) : CViewBuilder<CView>(className, kPane) {}
    // Adds the cushions to a set width and height, then PrepareParams.
    virtual void Measure(CView* container, CViewParams& params);
    // A new pane under the parent, reading its own properties from the parameters.
    virtual CView* Create(CView* parent, CViewParams& params) = 0;
};

// What the generator asks of a window class's builder.
class CWindowBuilderBase : public CViewBuilder<CContext> {
public:
    explicit CWindowBuilderBase(const char* className) : CViewBuilder<CContext>(className, kWindow) {}
    virtual CWindow* Create(CExecutable* owner, CViewParams& params) = 0;
    // Sizes the window to the solved layout and titles it (shared by every window class).
    virtual void Configure(CWindow& window, CViewParams& params);
};

template <typename T>
class CWindowBuilder;

template <>
class CWindowBuilder<CWindow> : public CWindowBuilderBase {
public:
    explicit CWindowBuilder(const char* className = "CWindow") : CWindowBuilderBase(className) {}
    CWindow* Create(CExecutable* owner, CViewParams& params) override;
};

// The builder of a window class T made with (owner, params).
template <typename T>
class CWindowBuilder : public CWindowBuilder<CWindow> {
public:
    explicit CWindowBuilder(const char* className) : CWindowBuilder<CWindow>(className) {}
    CWindow* Create(CExecutable* owner, CViewParams& params) override { return new T(owner, params); }
};

// One line of a builder table: the class name a layout text uses and how its builder is made.
struct BuilderEntry {
    const char* className;
    std::unique_ptr<CViewBuilderBase> (*make)(const char* className);
};

template <typename Builder>
std::unique_ptr<CViewBuilderBase> MakeBuilder(const char* className)
{
    return std::make_unique<Builder>(className);
}

// Makes the table's builders in its order, each registering under its name; they live until
// the program ends.
void RegisterBuilders(std::span<const BuilderEntry> table);

// Registers the builders of this layer's view and window classes from its table, on the first
// call; the layout generator calls it before it builds.
void ForceLinkViewBuilders();

}  // namespace Tarvik
