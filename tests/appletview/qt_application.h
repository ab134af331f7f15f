#pragma once
// One QApplication for the whole test program, on the offscreen platform, and a way to act on the
// modal window that a call is about to open. The application starts inside a scratch folder of its
// own, so that Qt and the font library read their user settings from there, not from the real home.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "support/scratch_dir.h"

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "appletview_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    static ScratchDir home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *application;
}

// Runs action on the next modal window other than `below` once it is shown (a modal call is then
// running its own event loop). The action must close that window.
inline void WhenModalShown(QWidget* below, std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, below, action] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == below || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    action(modal);
  });
  timer->start();
}
