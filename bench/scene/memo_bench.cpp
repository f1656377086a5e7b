// Adding lines to the log pane with the view following the newest line. Linear cost is the
// goal: 100,000 lines should cost about ten times what 10,000 cost.
#include "lcl/null/null_widgetset.h"
#include "scene/d2.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// A scene holding one pane of the window's size under a root, as the window has it.
struct TPaneScene {
    TComponent Owner{nullptr};
    TD2Scene* Scene = new TD2Scene(&Owner);
    TD2Background* Root = new TD2Background(&Owner);
    TD2Memo* Memo = new TD2Memo(&Owner);

    TPaneScene() {
        Root->SetSize(726, 545);
        Memo->WordWrap = true;
        Memo->SetAlign(TD2Align::vaClient);
        Root->AddObject(Memo);
        Scene->InsertLayoutChild(Root);
        Scene->SetBounds(0, 0, 726, 461);
        Scene->HandleCreated();
    }
};

// Adds state.range(0) lines of the given length to a fresh pane.
void AddLines(benchmark::State& state, std::size_t length) {
    TNullWidgetSetScope ws;
    std::u16string line(length, u'x');
    for (std::size_t i = 5; i < length; i += 9)
        line[i] = u' ';
    const auto n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto pane = std::make_unique<TPaneScene>();
        state.ResumeTiming();
        TD2WideStrings* lines = pane->Memo->Lines();
        for (int i = 0; i < n; ++i)
            lines->Add(line);
        benchmark::DoNotOptimize(pane->Memo->ScrollY());
        state.PauseTiming();
        pane.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// A log line of the update job: one row each.
void BM_AddLogLines(benchmark::State& state) {
    AddLines(state, 60);
}
// Lines three rows long, so that every line is broken into rows.
void BM_AddWrappedLines(benchmark::State& state) {
    AddLines(state, 250);
}

} // namespace

BENCHMARK(BM_AddLogLines)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddWrappedLines)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
