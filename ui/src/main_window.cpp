// Morvane window: the main window: its controls in the shared design's
// places, the handlers of its buttons and drops, the target kept in the
// user's settings, and the view the rollback command works through.
#include "morvane/ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QStyle>

#include <exception>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include "morvane/command/window_design.h"
#include "morvane/ui/application.h"
#include "morvane/ui/controls.h"
#include "morvane/ui/dropped_files.h"
#include "morvane/ui/fonts.h"
#include "morvane/ui/message_box.h"

namespace morvane {

namespace {

namespace design = command::design;

// The shared design is at 96 dots per inch; Qt scales it on denser screens.
QRect rectOf(const design::Bounds& bounds) {
  return QRect(bounds.left, bounds.top, bounds.width, bounds.height);
}

// The settings the target chosen last is kept in: on Windows the registry
// key HKCU\Software\Morvane\Morvane, the one morvane.exe keeps it in too,
// so both windows start with the same choice. The target as the windows
// name it ("3.8"); anything else is the default, 3.7.
QSettings userSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Morvane"),
                   QStringLiteral("Morvane"));
}
const QString kTargetKey = QStringLiteral("target");

RollbackTarget savedTarget() {
  return design::TargetFromSetting(userSettings().value(kTargetKey).toString().toStdString());
}

void saveTarget(RollbackTarget target) {
  userSettings().setValue(kTargetKey, QString::fromLatin1(design::TargetOf(target).setting));
}

}  // namespace

MainWindow::MainWindow(command::Language language, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      language_(language) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QString::fromUtf8(design::kCaption));
  setFixedSize(design::kClientWidth, design::kClientHeight);
  setFont(WindowFont());
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);
  createControls();

  setFocusProxy(pathEdit_);
  pathEdit_->setFocus();
  connect(startButton_, &QToolButton::clicked, this,
          [this] { runHandler([this] { startClicked(); }); });
  connect(browseButton_, &QToolButton::clicked, this,
          [this] { runHandler([this] { browseClicked(); }); });
  // The window takes dropped files from now on.
  acceptDroppedFiles(this, true);
}

MainWindow::~MainWindow() = default;

void MainWindow::createControls() {
  const auto text = [this](const design::Item& item) {
    return QString::fromUtf8(item.text.In(language_));
  };
  const auto place = [](QWidget* widget, const char* name, const design::Item& item) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(rectOf(item.bounds));
  };
  startButton_ = new SpeedButton(this);
  startButton_->setText(text(design::kStartButton));
  place(startButton_, "startButton", design::kStartButton);

  pathEdit_ = new LabeledEdit(this);
  pathEdit_->setObjectName(QStringLiteral("pathEdit"));
  pathEdit_->label()->setObjectName(QStringLiteral("pathLabel"));
  pathEdit_->label()->setText(text(design::kPathLabel));
  pathEdit_->setBounds(rectOf(design::kPathField.bounds),
                       QSize(design::kPathLabel.bounds.width, design::kPathLabel.bounds.height));
  pathEdit_->setReadOnly(true);
  pathEdit_->setFocusPolicy(Qt::StrongFocus);

  browseButton_ = new SpeedButton(this);
  browseButton_->setText(text(design::kBrowseButton));
  place(browseButton_, "browseButton", design::kBrowseButton);

  for (auto [label, name, item] : {std::tuple{&hint1_, "hint1", &design::kHint1},
                                   std::tuple{&hint2_, "hint2", &design::kHint2}}) {
    *label = new QLabel(text(*item), this);
    (*label)->setFont(HintFont());
    (*label)->setWordWrap(false);
    place(*label, name, *item);
  }

  targetLabel_ = new QLabel(text(design::kTargetLabel), this);
  place(targetLabel_, "targetLabel", design::kTargetLabel);
  const RollbackTarget saved = savedTarget();
  for (const design::TargetItem& item : design::kTargets) {
    auto* button = new QRadioButton(QString::fromLatin1(item.setting), this);
    button->setObjectName(QStringLiteral("target") +
                          QString::fromLatin1(item.setting).remove(u'.'));
    // Used with the mouse only, as the speed buttons are: the path field
    // keeps the focus.
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(rectOf(item.bounds));
    button->setChecked(item.target == saved);
    // Saved as soon as it is chosen: the next start of the program offers it.
    connect(button, &QRadioButton::toggled, this, [target = item.target](bool checked) {
      runHandler([checked, target] {
        if (checked) saveTarget(target);
      });
    });
    targets_.push_back(button);
  }
}

void MainWindow::startClicked() {
  // The window handles events while a rollback runs; a click that still
  // arrives then (the buttons are disabled) must not start a second one.
  if (running_) {
    return;
  }
  // The rollbacks as they stand at the click: one replaced meanwhile waits
  // for the next.
  const command::Engine engine = engine_;
  command::RunCommand(*this, language_, engine);
}

void MainWindow::browseClicked() {
  if (running_) {
    return;
  }
  // Skeletons in both forms (Unity names a binary one .skel.bytes) and
  // atlases (.atlas.txt in Unity).
  openDialog_.setFilter(
      QStringLiteral("JSON/Skel/Atlas|*.json;*.skel;*.skel.bytes;*.atlas;*.atlas.txt"));
  if (openDialog_.exec(this)) {
    pathEdit_->setText(openDialog_.fileName());
  }
}

void MainWindow::filesDropped(const DroppedFiles& drop) {
  if (running_ || drop.count() != 1) {
    return;
  }
  pathEdit_->setText(drop.path(0));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!running_ && DroppedFiles::fromMimeData(event->mimeData())) {
    event->acceptProposedAction();
  }
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (!running_ && DroppedFiles::fromMimeData(event->mimeData())) {
    event->acceptProposedAction();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  QWidget::dropEvent(event);
  if (running_) {
    return;
  }
  if (const std::optional<DroppedFiles> drop = DroppedFiles::fromMimeData(event->mimeData())) {
    event->acceptProposedAction();
    runHandler([&] { filesDropped(*drop); });
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (placed_ || event->spontaneous()) {
    return;
  }
  placed_ = true;
  // Centred on the screen the window opens on; the design place is not used.
  if (const QScreen* target = screen()) {
    setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), target->availableGeometry()));
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A rollback that has started runs to its end; the window stays until then.
  if (running_) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

std::string MainWindow::PathText() const { return pathEdit_->text().toStdString(); }

void MainWindow::SetEnabled(command::Control control, bool enabled) {
  switch (control) {
    case command::Control::Path:
      pathEdit_->setEnabled(enabled);
      // The target choice follows the path field: the run has read it.
      targetLabel_->setEnabled(enabled);
      for (QRadioButton* button : targets_) button->setEnabled(enabled);
      break;
    case command::Control::Start: startButton_->setEnabled(enabled); break;
    case command::Control::Browse: browseButton_->setEnabled(enabled); break;
  }
}

RollbackTarget MainWindow::chosenTarget() const {
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    if (targets_[i]->isChecked()) return design::kTargets[i].target;
  }
  return design::kTargets[0].target;
}

void MainWindow::RunInBackground(std::function<void()> work) {
  // Set while the work runs, whatever way this is left.
  struct Busy {
    bool& running;
    explicit Busy(bool& flag) : running(flag) {
      running = true;
      QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~Busy() {
      QApplication::restoreOverrideCursor();
      running = false;
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
  } busy(running_);

  std::exception_ptr error;
  QEventLoop loop;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    // Queued to the window's thread: the loop ends there, even when the
    // worker ends before the loop has started.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // Paints, timers and input (the disabled controls ignore it) go on.
  loop.exec();
  // The loop also ends when the application quits; the run still ends
  // first, so its output is never left half-made.
  worker.join();
  if (error) {
    std::rethrow_exception(error);
  }
}

void MainWindow::ShowMsgBox(const command::Box& box) { showMessageBox(this, box); }

bool MainWindow::Ask(const command::Box& box) { return showMessageBox(this, box) == kIdYes; }

}  // namespace morvane
