// Windows: what they are built with, their handlers, closing, the embedded assets they show, and
// the window-state plugin.

#include <brotli/encode.h>

#include <fstream>

#include "framework/plugins/window_state/plugin_window_state.h"
#include "framework/plugins/window_state/window_state.h"
#include "support/framework_test_support.h"

namespace quillmore::framework {
namespace {

using test::TestApp;

// Builds a window with many settings, then reads the headless driver's record of it, so every
// value is checked where the backend received it.
TEST(WindowTest, TheBuilderSettingsReachTheDesktopAsGiven) {
  TestApp app;
  app.run();
  auto window = WindowBuilder(app.handle(), "main", WindowUrl::app("index.html"))
                    .title("Testmore")
                    .inner_size(1280, 820)
                    .min_inner_size(1024, 680)
                    .visible(false)
                    .initialization_script("window.a = 1;")
                    .initialization_script("window.b = 2;", true)
                    .build();
  ASSERT_TRUE(window.ok()) << window.error();
  auto record = app.driver.window("main");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->spec.title, "Testmore");
  EXPECT_EQ(record->spec.inner_size, (Size{1280, 820}));
  EXPECT_EQ(record->spec.min_inner_size, (Size{1024, 680}));
  EXPECT_FALSE(record->visible);
  // The first script was added without a second argument and is still expected to be
  // main-frame-only.
  ASSERT_EQ(record->spec.init_scripts.size(), 2u);
  EXPECT_EQ(record->spec.init_scripts[0].source, "window.a = 1;");
  EXPECT_TRUE(record->spec.init_scripts[0].main_frame_only);
  // An app URL of index.html resolves to the localhost origin of the app scheme. The driver's
  // start URL and the window's own url() agree on it.
  EXPECT_EQ(record->start_url.href(), "quillmore-app://localhost/index.html");
  EXPECT_EQ(window->url()->href(), "quillmore-app://localhost/index.html");

  // A label stays unique while its window exists, so a second main fails with the quoted message.
  // An empty label is refused outright.
  auto again = WindowBuilder(app.handle(), "main", WindowUrl::app("index.html")).build();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "a window with the label `main` already exists");
  EXPECT_FALSE(WindowBuilder(app.handle(), "", WindowUrl::app("index.html")).build().ok());
}

TEST(WindowTest, ABackendFailureToBuildIsTheBuildsError) {
  TestApp app;
  app.run();
  // The driver is told to fail create_window. Its message becomes the build error word for word,
  // and no window remains registered under print.
  app.driver.fail("create_window", "no display");
  auto window = WindowBuilder(app.handle(), "print", WindowUrl::app("index.html")).build();
  ASSERT_FALSE(window.ok());
  EXPECT_EQ(window.error(), "no display");
  EXPECT_FALSE(app.handle().get_window("print"));
}

TEST(WindowTest, ACloseRequestGoesToTheHandlersFirst) {
  std::vector<std::string> events;
  // A single app-wide handler records close requests, destruction and focus changes for every
  // window, and vetoes closing only for main.
  TestApp app([&](AppBuilder& b) {
    b.on_window_event([&](const Window& window, const WindowEvent& event) {
      if (auto* close = std::get_if<CloseRequested>(&event)) {
        events.push_back("close " + window.label());
        if (window.label() == "main") close->prevent_close();
      }
      if (std::holds_alternative<Destroyed>(event)) events.push_back("destroyed " + window.label());
      if (auto* focus = std::get_if<FocusChanged>(&event)) {
        events.push_back(window.label() + (focus->focused ? " focused" : " unfocused"));
      }
    });
  });
  app.run();
  ASSERT_TRUE(WindowBuilder(app.handle(), "main", WindowUrl::app("index.html")).build().ok());
  auto print = WindowBuilder(app.handle(), "print", WindowUrl::app("index.html")).build();
  ASSERT_TRUE(print.ok());

  EXPECT_TRUE(app.driver.request_close("main"));
  // prevent_close in the handler kept main open, so no destroyed main event follows.
  EXPECT_TRUE(app.handle().get_window("main"));
  // Focusing print after main produces main unfocused before print focused.
  app.driver.set_focus("main", true);
  app.driver.set_focus("print", true);

  // Closed by the program, on the main thread: gone at once, so that its label is free again.
  ASSERT_TRUE(print->close().ok());
  EXPECT_FALSE(app.handle().get_window("print"));
  EXPECT_TRUE(app.driver.window("print")->destroyed);
  // The Window object outlives its window. Calls made through it fail once the window has been
  // closed.
  EXPECT_FALSE(print->show().ok());
  EXPECT_TRUE(WindowBuilder(app.handle(), "print", WindowUrl::app("index.html")).build().ok());

  // Closing print by the program still goes through the CloseRequested handler, which records
  // close print before destroyed print.
  EXPECT_EQ(events, (std::vector<std::string>{"close main", "main focused", "main unfocused", "print focused",
                                              "close print", "destroyed print"}));
}

TEST(WindowTest, NavigationNewWindowDownloadAndPageLoadReachTheWindowsHandlers) {
  TestApp app;
  app.run();
  std::vector<std::string> loads;
  std::vector<std::string> finished;
  auto window = WindowBuilder(app.handle(), "main", WindowUrl::app("index.html"))
                    .on_navigation([](const url::Url& url) {
                      // Allows only the host app.example. Any other host is blocked.
                      return url.hostname() == "app.example" ? Decision::allow : Decision::block;
                    })
                    .on_new_window([](const url::Url&, const WindowFeatures&) { return NewWindowResponse::deny(); })
                    .on_download([](const Window&, DownloadRequested& request) {
                      // A download handler both decides and may rewrite the destination. A blocked
                      // download returns before the rewrite, so /tmp/g.pdf stays as it was.
                      if (request.url.hostname() != "app.example") return Decision::block;
                      // Keeps only the file name and moves it under /downloads, so /tmp/f.pdf
                      // becomes /downloads/f.pdf.
                      request.destination = "/downloads/" + request.destination.filename().string();
                      return Decision::allow;
                    })
                    .on_download_finished([&](const Window& w, const DownloadFinished& done) {
                      finished.push_back(w.label() + " " + done.url + (done.success ? " saved" : " failed"));
                    })
                    .on_page_load([&](const Window& w, const url::Url& url, PageLoadEvent event) {
                      loads.push_back(w.label() + (event == PageLoadEvent::started ? " started " : " finished ") +
                                      url.href());
                    })
                    .build();
  ASSERT_TRUE(window.ok());
  EXPECT_EQ(app.driver.navigate("main", "https://app.example/inbox"), Decision::allow);
  EXPECT_EQ(app.driver.navigate("main", "https://elsewhere.example/"), Decision::block);
  // The deny returned by on_new_window reaches the driver as Kind::deny.
  EXPECT_EQ(app.driver.new_window("main", "https://app.example/")->kind, NewWindowResponse::Kind::deny);

  auto download = app.driver.request_download("main", "https://app.example/f.pdf", "/tmp/f.pdf");
  ASSERT_TRUE(download);
  EXPECT_EQ(download->decision, Decision::allow);
  EXPECT_EQ(download->destination, "/downloads/f.pdf");
  auto refused = app.driver.request_download("main", "https://elsewhere.example/g.pdf", "/tmp/g.pdf");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->decision, Decision::block);
  EXPECT_EQ(refused->destination, "/tmp/g.pdf");
  // A finish with no destination (nullopt) still reaches the handler. success is reported as saved
  // or failed.
  app.driver.finish_download("main", "https://app.example/f.pdf", std::nullopt, true);
  app.driver.finish_download("main", "https://app.example/h.pdf", "/downloads/h.pdf", false);
  EXPECT_EQ(finished, (std::vector<std::string>{"main https://app.example/f.pdf saved",
                                                "main https://app.example/h.pdf failed"}));

  app.driver.load_page("main", "https://app.example/");
  // One load_page call gives a started event and then a finished event, and the window's url()
  // follows the loaded page.
  EXPECT_EQ(loads, (std::vector<std::string>{"main started https://app.example/", "main finished https://app.example/"}));
  EXPECT_EQ(window->url()->href(), "https://app.example/");
}

// With no handlers set, navigations and downloads are allowed, the download destination is left
// unchanged, and new windows are denied.
TEST(WindowTest, WithoutHandlersNavigationsAndDownloadsProceedAndNewWindowsAreDenied) {
  TestApp app;
  app.run();
  ASSERT_TRUE(WindowBuilder(app.handle(), "main", WindowUrl::app("index.html")).build().ok());
  EXPECT_EQ(app.driver.navigate("main", "https://anywhere.example/"), Decision::allow);
  EXPECT_EQ(app.driver.new_window("main", "https://anywhere.example/")->kind, NewWindowResponse::Kind::deny);
  auto download = app.driver.request_download("main", "https://anywhere.example/f.pdf", "/tmp/f.pdf");
  ASSERT_TRUE(download);
  EXPECT_EQ(download->decision, Decision::allow);
  EXPECT_EQ(download->destination, "/tmp/f.pdf");
}

// Handlers usually hold the application handle: they must go with their window, and all of them
// with the application, or the application would keep itself alive.
TEST(WindowTest, HandlersAreReleasedWithTheirWindowAndWithTheApplication) {
  // The app is held by unique_ptr so that it can be destroyed partway through the test.
  auto app = std::make_unique<TestApp>();
  app->run();
  // Both handlers capture the handle and a shared token. The token's weak_ptr later shows whether
  // the handlers were freed. The label is w plus the token value, so tokens 1 and 2 make w1 and
  // w2.
  auto build_holding = [](const AppHandle& handle, const std::shared_ptr<int>& token) {
    return WindowBuilder(handle, "w" + std::to_string(*token), WindowUrl::app("index.html"))
        .on_navigation([handle, token](const url::Url&) { return Decision::allow; })
        .on_page_load([handle, token](const Window&, const url::Url&, PageLoadEvent) {})
        .build();
  };
  auto closed_token = std::make_shared<int>(1);
  auto open_token = std::make_shared<int>(2);
  ASSERT_TRUE(build_holding(app->handle(), closed_token).ok() && build_holding(app->handle(), open_token).ok());
  std::weak_ptr<int> closed_handlers = closed_token, open_handlers = open_token;
  // After these resets, each window's handlers are the only owners of their token.
  closed_token.reset();
  open_token.reset();

  // Closing w1 must free its handlers at once, while w2's handlers stay alive.
  ASSERT_TRUE(app->handle().get_window("w1")->close().ok());
  EXPECT_TRUE(closed_handlers.expired()) << "a closed window's handlers were kept";
  EXPECT_FALSE(open_handlers.expired());

  std::weak_ptr<detail::AppCore> core = app->handle().core();
  // Destroying the app must free w2's handlers even though w2 was never closed. Those handlers
  // hold the handle, and the last hold on the core must go with them.
  app.reset();
  EXPECT_TRUE(open_handlers.expired()) << "the handlers outlived the application";
  EXPECT_TRUE(core.expired()) << "something still holds the torn-down application";
}

TEST(WindowTest, RequestsAreRecordedAndQueriesAnswered) {
  TestApp app;
  app.run();
  auto w = WindowBuilder(app.handle(), "main", WindowUrl::app("index.html")).build();
  ASSERT_TRUE(w.ok());
  ASSERT_TRUE(w->minimize().ok());
  // is_minimized answers from the state that minimize set. unminimize then clears it, which is why
  // record.minimized is false at the end.
  EXPECT_TRUE(w->is_minimized().value());
  ASSERT_TRUE(w->unminimize().ok());
  ASSERT_TRUE(w->set_focus().ok());
  EXPECT_TRUE(w->is_focused().value());
  ASSERT_TRUE(w->eval("one()").ok());
  ASSERT_TRUE(w->eval("two()").ok());
  ASSERT_TRUE(w->set_zoom(1.2).ok());
  ASSERT_TRUE(w->reload().ok());
  ASSERT_TRUE(w->print().ok());
  ASSERT_TRUE(w->set_badge_count(7).ok());
  // A copy of the record taken after every call. evaluated lists the scripts in call order, and
  // each other request was counted once.
  auto record = *app.driver.window("main");
  EXPECT_EQ(record.evaluated, (std::vector<std::string>{"one()", "two()"}));
  EXPECT_EQ(record.zoom, 1.2);
  EXPECT_EQ(record.reloads, 1);
  EXPECT_EQ(record.prints, 1);
  EXPECT_EQ(record.badge, 7);
  EXPECT_FALSE(record.minimized);
  EXPECT_EQ(w->ns_window()->label, "main");
}

TEST(AssetTableTest, AssetsAreServedByPathRawOrDecompressed) {
  static const unsigned char raw[] = "<p>raw</p>";
  static const std::string text = "hello, quillmore";
  // Compresses the text into a buffer of the largest possible size. size is in and out: it goes in
  // as the capacity and comes back as the compressed length.
  std::vector<unsigned char> brotli(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = brotli.size();
  ASSERT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, brotli.data()));
  // Bytes the test expects to fail Brotli decompression.
  static const unsigned char damaged[] = {0x0b, 0xff, 0x00};
  AssetTable table;
  // sizeof raw - 1 drops the literal's terminating NUL, so the body is exactly <p>raw</p>.
  table.add("/index.html", base::Blob{raw, sizeof raw - 1}, AssetTable::Encoding::raw);
  table.add("/hello.txt", base::Blob{brotli.data(), size}, AssetTable::Encoding::brotli);
  table.add("/bad.js", base::Blob{damaged, sizeof damaged}, AssetTable::Encoding::brotli);

  // The path / is served as index.html.
  auto index = table.serve("/");
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(index->body, "<p>raw</p>");
  EXPECT_EQ(index->mime_type, "text/html");
  // The query string plays no part in the lookup.
  EXPECT_EQ(table.serve("/index.html?desktop=1")->body, "<p>raw</p>");
  // %2E is a percent-encoded dot, so the lookup is for /hello.txt, and the Brotli entry is
  // decompressed when served.
  auto hello = table.serve("/hello%2Etxt");
  ASSERT_TRUE(hello.ok()) << hello.error();
  EXPECT_EQ(hello->body, "hello, quillmore");
  EXPECT_EQ(hello->mime_type, "text/plain");
  // The damaged Brotli entry and an unknown path both give an error instead of a body.
  EXPECT_FALSE(table.serve("/bad.js").ok());
  EXPECT_FALSE(table.serve("/missing.html").ok());
}

TEST(WindowStatePluginTest, ASavedGeometryIsRestoredButNeverTheVisibility) {
  test::ScratchDir home;
  // The data folder under HOME for this app identifier. With HOME set as below, the plugin is
  // expected to read the state file from here.
  auto data = home.path() / ".local" / "share" / "com.example.testmore";
  ASSERT_TRUE(plugins::save_window_state(data / ".window-state.json",
                                         {{"main", plugins::WindowGeometry{40, 50, 1100, 700, true, false}}})
                  .ok());
  headless::Driver driver;
  auto built = AppBuilder()
                   .plugin(std::make_shared<WindowStatePlugin>(WindowStateOptions{".window-state.json", kStateSize | kStateMaximized}))
                   .environment(test::env_of({{"HOME", home.path().string()}}))
                   .build(driver.backend(), test::test_context());
  ASSERT_TRUE(built.ok()) << built.error();
  built->run(nullptr);
  // The builder asks for 1280x820 and hidden. The restored 1100x700 replaces the size, while
  // visible(false) is kept.
  ASSERT_TRUE(WindowBuilder(built->handle(), "main", WindowUrl::app("index.html")).inner_size(1280, 820).visible(false).build().ok());
  auto record = *driver.window("main");
  EXPECT_EQ(record.geometry.size, (Size{1100, 700}));
  EXPECT_TRUE(record.geometry.maximized);
  EXPECT_EQ(record.geometry.position, (Position{0, 0})) << "the position was restored though its flag is off";
  EXPECT_FALSE(record.visible);
}

}  // namespace
}  // namespace quillmore::framework
