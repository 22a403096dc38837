/*
 * Assembles the main window and routes navigation to its pages. The constructor builds the frame,
 * then the pages inside it, then connects the title bar, sidebar and floating button, and leaves
 * the login and update checks to timers. Navigation requests pass through _on_nav_selected, which
 * deals with the keys that need more than a page change and hands the rest to switch_page. pages_
 * maps each key to the scroll area around its page, and that area is what the stack shows.
 */
#include "app/shell/main_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/account/cloud_account.h"
#include "app/look/pixmaps.h"
#include "app/look/toast.h"
#include "app/pages/cloud/cloud_sync_page.h"
#include "app/pages/dashboard/dashboard_page.h"
#include "app/pages/placeholder_page.h"
#include "app/pages/settings/settings_page.h"
#include "app/pages/viewer/library_page.h"
#include "app/pages/viewer/viewer_page.h"
#include "app/pages/workbench/workbench_page.h"
#include "app/shell/floating_nav_button.h"
#include "app/shell/sidebar.h"
#include "app/shell/title_bar.h"
#include "app/shell/wake_listener.h"
#include "app/update/update_checker.h"
#include "image_processor/image_processor.h"
#include "core/config/app_config.h"

namespace tramelo::app {

namespace {
// Plain division rounds towards zero, which would shift negative odd values up: -5 / 2 is -2,
// while this gives -((5 + 1) / 2) = -3. For 5 it gives 2.
int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }
}  // namespace

// 1180 × 740 in 1920 × 1040 at (0, 0) lands at (370, 150). When the window is larger than the area
// the offset is negative, so it overhangs both sides: a width of 1000 gives x = -90.
QRect MainWindow::centered_geometry(const QRect& available, const QSize& size) {
  return {available.x() + floor_half(available.width() - size.width()),
          available.y() + floor_half(available.height() - size.height()), size.width(),
          size.height()};
}

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle(core::APP_NAME);
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowSystemMenuHint);
  resize(WIDTH, HEIGHT);
  setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
  setAcceptDrops(true);
  const QIcon icon = app_icon();
  if (!icon.isNull()) setWindowIcon(icon);

  // Must exist before the pages, which get this window in their constructors and reach the slot
  // through _start_task. Its messages go through toast(), which needs the toast_ that _build_frame
  // creates.
  shared_slot_ = new SharedTaskSlot(this, [this](const QString& text) { toast(text); });

  // The frame comes first because _add_page puts its scroll areas into stack_.
  _build_frame();
  _build_pages();

  TitleBar* bar = title_bar_;
  connect(bar->min_btn(), &QPushButton::clicked, this, &QWidget::showMinimized);
  connect(bar->max_btn(), &QPushButton::clicked, this, &MainWindow::toggle_max_restore);
  // Goes through QWidget::close, so the drawn button ends up in closeEvent like any other way of
  // closing the window.
  connect(bar->close_btn(), &QPushButton::clicked, this, &QWidget::close);
  connect(bar->user_btn(), &QPushButton::clicked, this, &MainWindow::open_login);
  connect(bar, &TitleBar::double_clicked, this, &MainWindow::toggle_max_restore);
  connect(sidebar_, &Sidebar::nav_selected, this, &MainWindow::_on_nav_selected);

  switch_page("workbench");
  _update_login_ui();

  _build_tray();

  // Created without a parent, so Qt's parent-child cleanup does not cover it and the destructor
  // deletes it.
  floating_ = new FloatingNavButton();
  connect(floating_, &FloatingNavButton::nav_requested, this, [this](const QString& key) {
    // Comes before the key is handled, since that may show a toast or the login dialog on a window
    // that is hidden in the tray.
    _bring_up();
    _on_nav_selected(key);
  });
  connect(floating_, &FloatingNavButton::show_main_requested, this, &MainWindow::_bring_up);
  floating_->show();

  wake_ = new WakeListener([this] { show_from_tray(); }, this);
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(gui, &QGuiApplication::commitDataRequest, this, &MainWindow::_on_session_end);

  install_update_checker(this);

  // The timer fires from the event loop, after construction is done, and is dropped if the window
  // is destroyed first.
  QTimer::singleShot(LOGIN_CHECK_DELAY_MS, this, &MainWindow::_validate_saved_token);
  const core::AppConfig config = core::load_config();
  const auto it = config.find("auto_check_update");
  // A missing key or a value that is not a boolean counts as off.
  if (it != config.end() && it->is_boolean() && it->get<bool>())
    QTimer::singleShot(UPDATE_CHECK_DELAY_MS, this, [this] { check_for_updates(true); });
}

MainWindow::~MainWindow() {
  // The floating button is its own top-level window; it goes with this one.
  delete floating_;
  // The QPointer reads null once the editor is gone, and deleting null does nothing, so an editor
  // that was never opened or is already destroyed needs no check.
  delete image_editor_.data();
  // Waiting here keeps a task from outliving the objects its handlers use;
  // one that does not stop in time keeps running detached from the slot.
  _shared_stop_worker();
}

void MainWindow::_build_frame() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* shell = new QWidget(this);
  shell->setObjectName("AppShell");
  shell->setAttribute(Qt::WA_StyledBackground);
  outer->addWidget(shell);
  auto* shell_layout = new QVBoxLayout(shell);
  // The 1 px margin leaves a strip of AppShell visible around AppRoot, which can serve as the
  // border a frameless window lacks.
  shell_layout->setContentsMargins(1, 1, 1, 1);
  auto* root = new QWidget(shell);
  root->setObjectName("AppRoot");
  root->setAttribute(Qt::WA_StyledBackground);
  shell_layout->addWidget(root);

  auto* col = new QVBoxLayout(root);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  title_bar_ = new TitleBar(root);
  col->addWidget(title_bar_);
  auto* body = new QHBoxLayout();
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  // The stretch gives the body all height the title bar leaves; the page host below takes the
  // width beside the sidebar in the same way.
  col->addLayout(body, 1);
  sidebar_ = new Sidebar(root);
  body->addWidget(sidebar_);
  auto* host = new QWidget(root);
  host->setObjectName("PageHost");
  host->setAttribute(Qt::WA_StyledBackground);
  body->addWidget(host, 1);
  auto* host_layout = new QVBoxLayout(host);
  host_layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(host);
  host_layout->addWidget(stack_);

  // The toast is in no layout, so resizeEvent has to reposition it, as it does the sidebar's
  // toggle.
  toast_ = new Toast(this);
  sidebar_->attach_toggle(this);
}

// Each page area holds its page in a scroll area that resizes it. Pages built
// elsewhere replace their placeholder here and connect to this window's
// signals (a dropped folder, the cloud page's refresh and sync requests).
void MainWindow::_build_pages() {
  _add_page("workbench", new WorkbenchPage(this));
  _add_page("viewer", new ViewerPage(this));
  // Never shown by the navigation; it only runs the start-up library scan.
  _add_page("library", new LibraryPage(this));
  auto* account = new CloudAccount(this);
  _add_page("cloudsync", new CloudSyncPage(this, account->client()));
  _add_page("dashboard", new DashboardPage(this));
  _add_page("settings", new SettingsPage(this));
}

void MainWindow::_add_page(const QString& key, QWidget* page) {
  auto* area = new QScrollArea(stack_);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(page);
  // Pages draw on the page host's colour; a scroll area would paint its own.
  area->viewport()->setAutoFillBackground(false);
  // Has to follow setWidget, which turns automatic background filling on for the widget it
  // receives.
  page->setAutoFillBackground(false);
  pages_.insert(key, area);
  stack_->addWidget(area);
}

QWidget* MainWindow::page(const QString& key) const {
  const auto it = pages_.find(key);
  // The map holds the scroll area, so the page itself is one step further in.
  return it == pages_.end() ? nullptr : it.value()->widget();
}

QString MainWindow::current_page_key() const {
  for (auto it = pages_.begin(); it != pages_.end(); ++it)
    if (it.value() == stack_->currentWidget()) return it.key();
  return {};
}

void MainWindow::switch_page(const QString& key) {
  const auto it = pages_.find(key);
  // An unknown key leaves both the current page and the sidebar highlight as they were.
  if (it == pages_.end()) return;
  stack_->setCurrentWidget(it.value());
  for (NavItem* item : sidebar_->items()) item->set_active(item->key() == key);
}

// The early returns skip switch_page, so the current page and its highlight stay while the editor
// opens or a message shows.
void MainWindow::_on_nav_selected(const QString& key) {
  if (key == "ai") {
    open_image_processor();
    return;
  }
  if (key == "library") {
    toast("花型库开发中，敬请期待");
    return;
  }
  if (key == "cloudsync" && !is_logged_in()) {
    toast("板子云备份需登录后使用");
    open_login();
    // The login dialog is modal, so its outcome can be read right after open_login returns. A
    // cancelled login stays on the current page.
    if (is_logged_in()) switch_page(key);
    return;
  }
  switch_page(key);
}

void MainWindow::toast(const QString& text) { toast_->show_message(text); }

bool MainWindow::_shared_stop_worker(int wait_ms) { return shared_slot_->stop(wait_ms); }

void MainWindow::open_image_processor(const QImage& image) {
  // Null before the first opening and again after the editor is destroyed; both cases build a new
  // one.
  if (!image_editor_) {
    auto* editor = new image_processor::ImageProcessor(image, this);
    install_ai_runner(editor);
    image_editor_ = editor;
    const QIcon icon = app_icon();
    if (!icon.isNull()) image_editor_->setWindowIcon(icon);
  } else if (!image.isNull()) {
    if (auto* editor = qobject_cast<image_processor::ImageProcessor*>(image_editor_.data()))
      editor->_load_image(image);
  }
  // show() alone would leave a minimized window minimized.
  if (image_editor_->isMinimized()) image_editor_->showNormal();
  image_editor_->show();
  image_editor_->raise();
  image_editor_->activateWindow();
}

void MainWindow::toggle_max_restore() {
  if (isMaximized()) {
    showNormal();
    title_bar_->max_btn()->setText("□");
  } else {
    showMaximized();
    title_bar_->max_btn()->setText("❐");
  }
}

void MainWindow::check_for_updates(bool silent) {
  // Does nothing until a checker has been set.
  if (update_checker_) update_checker_(silent);
}

void MainWindow::set_update_checker(std::function<void(bool)> checker) {
  update_checker_ = std::move(checker);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Both pointers are null until _build_frame has run, so an earlier resize must skip them.
  if (toast_) toast_->reposition();
  if (sidebar_) sidebar_->place_toggle();
}

}  // namespace tramelo::app
