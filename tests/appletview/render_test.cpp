// Renders the applet window offscreen to PNG files, one per page, so that anyone can look at it
// (scripts/render-applet.sh). TARN_RENDER_DIR names the folder; without it a scratch folder is used.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "applet/view/qtview.h"
#include "appletview/qt_application.h"
#include "support/scratch_dir.h"

namespace tarnapplet {
namespace {

TEST(RenderTest, RendersEveryPageOfTheWindowToPng) {
  const char* wanted = std::getenv("TARN_RENDER_DIR");
  std::filesystem::path folder = wanted != nullptr ? std::filesystem::absolute(wanted) : std::filesystem::path();
  TestApplication();  // after the folder is made absolute: the application changes the current directory
  std::optional<ScratchDir> scratch;
  if (folder.empty()) folder = scratch.emplace().Path();
  std::filesystem::create_directories(folder);

  QtAppletView view;
  TreeItem root = view.InsertTreeItem(0, "TARN Client");
  view.InsertTreeItem(root, "Policy & Import");
  TreeItem servers = view.InsertTreeItem(root, "Servers");
  view.InsertTreeItem(servers, "TARNSRV");
  view.ExpandTreeItem(root);
  view.ExpandTreeItem(servers);
  view.SelectTreeItem(root);
  view.show();

  for (auto [page, name] : {std::pair{PageId::General, "applet-general.png"}, {PageId::Policy, "applet-policy.png"},
                            {PageId::Server, "applet-server.png"}}) {
    view.ShowPage(page);
    const std::string file = (folder / name).string();
    ASSERT_TRUE(view.grab().save(QString::fromStdString(file), "PNG")) << file;
    QImage image(QString::fromStdString(file));
    EXPECT_GE(image.width(), view.Tree()->width());
    EXPECT_GT(image.height(), 0);
    char signature[8] = {};
    std::ifstream(file, std::ios::binary).read(signature, sizeof signature);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
  }
  view.close();
}

}  // namespace
}  // namespace tarnapplet
