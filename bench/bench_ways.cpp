// The ways a client's pixels can take to an X display, each until the server has taken them, in
// wall time: a rectangle sent by the presenter inline in the request or through the image it
// shares with the server, at sizes around the size from which it uses the image; and the client's
// damage, the origin's outline or the whole client, sent by the presenter beside painted by Qt
// (the way on displays the presenter does not fit), whose paint copies a strip of rows at a time,
// beside a paint that copies it all at once.
//   QT_SCALE_FACTOR=N bench_ways [benchmark options]   (on an X display)
#include "handles.h"
#include "header.h"
#include "qtclient.h"
#include "qtconvert.h"
#include "qtdirect.h"
#include "surface.h"
#include "xbench.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

// A client's id for the presenter: the widgets here are no core windows.
constexpr HWND kClient = 0x1234;
// The sizes sent, in kB of the window's pixels.
constexpr int kSizesKb[] = {4, 8, 16, 20, 24, 28, 32, 40, 48, 64, 96, 128, 256};
// The rectangles sent are rows of 1 kB, up to 256 of them.
constexpr int kSendWidth = 256;
// The program's client at zoom 1, and the origin's outline, which the pulse redraws.
constexpr int kClientWidth = CLIENT_WIDTH;
constexpr int kClientHeight = CLIENT_HEIGHT;
constexpr int kOutlineWidth = 32;
constexpr int kOutlineHeight = 28;

int ScreenScale()
{
    return static_cast<int>(qApp->devicePixelRatio());
}

void FillPattern(pm::Surface& surface)
{
    const pm::HandleTable::Guard guard = pm::Handles().Lock();
    for (int y = 0; y < surface.Height(); ++y) {
        for (int x = 0; x < surface.Width(); ++x) {
            surface.Row(y)[x] = static_cast<std::uint32_t>(x * 0x010203 + y * 0x030201) & 0xFFFFFF;
        }
    }
}

// The paint event's alternative to a strip at a time: the whole stale part copied from the
// surface into one picture and drawn at once (at zoom 1).
class WholePaint : public QWidget {
  public:
    explicit WholePaint(pm::Surface& surface) : surface_(surface)
    {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void paintEvent(QPaintEvent* event) override
    {
        const QRect stale = event->rect() & rect();
        QImage picture(stale.size(), QImage::Format_RGB32);
        {
            const pm::HandleTable::Guard guard = pm::Handles().Lock();
            pm::CopySurfaceRect(surface_, stale, reinterpret_cast<QRgb*>(picture.bits()),
                                picture.bytesPerLine() / qsizetype{sizeof(QRgb)});
        }
        QPainter(this).drawImage(stale.topLeft(), picture);
    }

  private:
    pm::Surface& surface_;
};

// The host's client as it is on X, painting on screen; the same client painted by Qt, as on
// displays the presenter does not fit; and the baseline painted whole; side by side in one
// top-level window.
struct ClientScene {
    std::shared_ptr<pm::Surface> surface =
        std::make_shared<pm::Surface>(kClientWidth, kClientHeight);
    pm::DirectPresenter presenter{[](HWND, const RECTL&) {}};
    QWidget top;
    pm::ClientWidget* onScreen;
    pm::ClientWidget* painted;
    WholePaint* whole;
    bool shown = false;

    ClientScene()
        : onScreen(new pm::ClientWidget(kClient, surface, presenter, &top)),
          painted(new pm::ClientWidget(kClient + 1, surface, presenter, &top)),
          whole(new WholePaint(*surface))
    {
        FillPattern(*surface);
        whole->setParent(&top);
        painted->setAttribute(Qt::WA_PaintOnScreen, false);
        onScreen->setGeometry(0, 0, kClientWidth, kClientHeight);
        painted->setGeometry(kClientWidth, 0, kClientWidth, kClientHeight);
        whole->setGeometry(0, kClientHeight, kClientWidth, kClientHeight);
        top.resize(2 * kClientWidth, 2 * kClientHeight);
        top.show();
        shown = QTest::qWaitForWindowExposed(&top) && onScreen->testAttribute(Qt::WA_PaintOnScreen);
        QCoreApplication::processEvents();
    }
    ~ClientScene() { presenter.Stop(); }
    ClientScene(const ClientScene&) = delete;
    ClientScene& operator=(const ClientScene&) = delete;
};

// Made when first needed; it goes before the application object.
std::unique_ptr<ClientScene> clientScene;

// The scene, or none when its client does not paint on screen: the benchmark is then skipped.
ClientScene* ShownClients(benchmark::State& state)
{
    if (clientScene == nullptr) {
        clientScene = std::make_unique<ClientScene>();
    }
    if (!clientScene->shown) {
        state.SkipWithError("the client does not paint on screen");
        return nullptr;
    }
    return clientScene.get();
}

// Sends state.range(1) rectangles of state.range(0) kB of the window's pixels each, rows of 1 kB,
// one after the other, through a presenter that takes the shared image from sharedFrom bytes on,
// and waits until the server has taken them. One at a time is a frame drawn now and then; eight
// in a row, damage presented in quick succession, where a rectangle sent through the shared
// image first waits for the server to have read the one before.
void Send(benchmark::State& state, std::size_t sharedFrom)
{
    ClientScene* scene = ShownClients(state);
    if (scene == nullptr) {
        return;
    }
    pm::DirectPresenter presenter([](HWND, const RECTL&) {}, sharedFrom);
    const int scale = ScreenScale();
    const QRect rect(0, 0, kSendWidth / scale, static_cast<int>(state.range(0)) / scale);
    const auto count = static_cast<int>(state.range(1));
    bool sent = true;
    for ([[maybe_unused]] auto _ : state) {
        for (int i = 0; i < count && sent; ++i) {
            sent = presenter.PresentNow(*scene->onScreen, *scene->surface, rect);
        }
        if (!sent) {
            state.SkipWithError("the window does not paint on screen");
            break;
        }
        SyncWithServer();
    }
    presenter.Stop();
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_SendInline(benchmark::State& state)
{
    Send(state, std::numeric_limits<std::size_t>::max());
}

void BM_SendShared(benchmark::State& state)
{
    Send(state, 0);
}

void SendSizes(benchmark::internal::Benchmark* bench)
{
    for (const int count : {1, 8}) {
        for (const int kb : kSizesKb) {
            bench->Args({kb, count});
        }
    }
    bench->ArgNames({"kb", "count"});
    // The process's CPU time, Qt's threads included.
    bench->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();
}
BENCHMARK(BM_SendInline)->Apply(SendSizes);
BENCHMARK(BM_SendShared)->Apply(SendSizes);

// The rectangle of state.range(0): 0 the origin's outline, 1 the whole client; in Qt's rows.
QRect ClientRect(const benchmark::State& state)
{
    return state.range(0) == 0 ? QRect(200, 180, kOutlineWidth, kOutlineHeight)
                               : QRect(0, 0, kClientWidth, kClientHeight);
}

// Presents the rectangle through repaint, the way the widget's paint takes.
template <typename Widget>
void Repaint(benchmark::State& state, Widget* ClientScene::*widget)
{
    ClientScene* scene = ShownClients(state);
    if (scene == nullptr) {
        return;
    }
    const QRect rect = ClientRect(state);
    for ([[maybe_unused]] auto _ : state) {
        (scene->*widget)->repaint(rect);
        SyncWithServer();
    }
}

void ClientSizes(benchmark::internal::Benchmark* bench)
{
    bench->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

// Damage as the GUI thread presents it on X: sent to the window by the presenter.
void BM_ClientOnScreen(benchmark::State& state)
{
    ClientScene* scene = ShownClients(state);
    if (scene == nullptr) {
        return;
    }
    const QRect rect = ClientRect(state);
    const RECTL rcl{rect.left(), kClientHeight - 1 - rect.bottom(), rect.right() + 1,
                    kClientHeight - rect.top()};
    for ([[maybe_unused]] auto _ : state) {
        scene->onScreen->UpdateSurfaceRect(rcl);
        SyncWithServer();
    }
}
BENCHMARK(BM_ClientOnScreen)->Apply(ClientSizes);

// The same damage painted by Qt into the backing store and flushed, a strip of rows at a time.
void BM_ClientPaintedByStrips(benchmark::State& state)
{
    Repaint(state, &ClientScene::painted);
}
BENCHMARK(BM_ClientPaintedByStrips)->Apply(ClientSizes);

// The same through a paint that copies it all at once.
void BM_ClientPaintedWhole(benchmark::State& state)
{
    Repaint(state, &ClientScene::whole);
}
BENCHMARK(BM_ClientPaintedWhole)->Apply(ClientSizes);

} // namespace

// The core's resource lookup needs a table; nothing here loads one.
const RESOURCEMODULE& ProgramResources()
{
    static const RESOURCEMODULE module = {nullptr, 0};
    return module;
}

int main(int argc, char** argv)
{
    return RunOnX(argc, argv, [] { clientScene.reset(); });
}
