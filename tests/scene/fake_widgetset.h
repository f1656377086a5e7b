// A headless widget set for the scene's tests and benchmarks: fixed text metrics (7 pixels per
// UTF-16 unit, 15 per line), a recorded clipboard and popup menus with a scripted answer.
#pragma once

#include "lcl/widgetset.h"

#include <cstdlib>
#include <string>
#include <vector>

class TFakeMetrics : public ITextMetrics {
  public:
    int Calls = 0;
    float TextWidth(const std::u16string& text, const TFontSpec&) override {
        ++Calls;
        return 7.f * static_cast<float>(text.size());
    }
    float LineHeight(const TFontSpec&) override { return 15; }
};

class TFakeWidgetSet : public TWidgetSet {
  public:
    struct TMenuCall {
        float X, Y;
        std::vector<TMenuItemSpec> Items;
    };

    TFakeMetrics Metrics;
    std::u16string Clipboard;
    int ClipboardWrites = 0;
    std::vector<TMenuCall> Menus;
    int MenuAnswer = -1;

    // Installs itself as the process's widget set for its lifetime.
    TFakeWidgetSet() : FPrevious(WidgetSet) { WidgetSet = this; }
    ~TFakeWidgetSet() override { WidgetSet = FPrevious; }

    void AppInit() override {}
    int ScreenPixelsPerInch() override { return 96; }
    std::unique_ptr<INativeWindow> CreateNativeWindow(INativeWindowClient*) override { return nullptr; }
    void AppRun() override {}
    void AppTerminate() override {}
    ITextMetrics& TextMetrics() override { return Metrics; }
    void ClipboardSetText(const std::u16string& text) override {
        Clipboard = text;
        ++ClipboardWrites;
    }
    int PopupMenu(INativeWindow*, float x, float y, const std::vector<TMenuItemSpec>& items) override {
        Menus.push_back({x, y, items});
        return MenuAnswer;
    }
    TModalResult PromptError(INativeWindow*, const std::string&, const std::string&) override {
        return TModalResult::OK;
    }
    TDirPickResult SelectDirectory(INativeWindow*, const TDirPickRequest&) override { return {}; }
    [[noreturn]] void ExitProcess(int) override { std::abort(); }

  private:
    TWidgetSet* FPrevious;
};
