#include "morvane/ui/main_frm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QStyle>

#include <exception>
#include <thread>

#include "morvane/command/window_design.h"
#include "morvane/ui/application.h"
#include "morvane/ui/fonts.h"
#include "morvane/ui/funcs.h"

namespace morvane {

TMainFrm* MainFrm = nullptr;

namespace {

namespace design = command::design;

// The shared design is at 96 dots per inch; Qt scales it on denser screens.
void Place(QWidget* widget, const design::Bounds& bounds) {
  widget->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
}

QLabel* HintLabel(QWidget* parent, const design::Item& item) {
  auto* label = new QLabel(QString::fromUtf8(item.text.chinese), parent);
  label->setFont(HintFont());
  label->setWordWrap(false);
  Place(label, item.bounds);
  return label;
}

QRadioButton* TargetButton(QWidget* parent, const design::Item& item, const char* name) {
  auto* button = new QRadioButton(QString::fromUtf8(item.text.chinese), parent);
  button->setObjectName(QString::fromLatin1(name));
  // Used with the mouse only, as the speed buttons are: the path field
  // keeps the focus.
  button->setFocusPolicy(Qt::NoFocus);
  Place(button, item.bounds);
  return button;
}

// The target chosen last, in the user's settings: on Windows the registry
// key HKCU\Software\Morvane\Morvane, the one morvane.exe keeps it in too, so
// both windows start with the same choice. "3.8" or "3.7"; anything else
// is the default, 3.7.
constexpr const char* kSettingsOrganization = "Morvane";
constexpr const char* kSettingsApplication = "Morvane";
constexpr const char* kTargetKey = "target";

RollbackTarget SavedTarget() {
  const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromLatin1(kSettingsOrganization),
                           QString::fromLatin1(kSettingsApplication));
  return settings.value(QString::fromLatin1(kTargetKey)).toString() == QStringLiteral("3.8")
             ? RollbackTarget::Spine38
             : RollbackTarget::Spine37;
}

void SaveTarget(RollbackTarget target) {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromLatin1(kSettingsOrganization),
                     QString::fromLatin1(kSettingsApplication));
  settings.setValue(QString::fromLatin1(kTargetKey), target == RollbackTarget::Spine38
                                                         ? QStringLiteral("3.8")
                                                         : QStringLiteral("3.7"));
}

}  // namespace

TMainFrm::TMainFrm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      runner_(command::RunRollback), atlasRunner_(command::RunAtlasRollback) {
  setObjectName(QStringLiteral("MainFrm"));
  setWindowTitle(QString::fromUtf8(design::kCaption));
  setFixedSize(design::kClientWidth, design::kClientHeight);
  setFont(WindowFont());
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);

  SpeedButton1 = new TSpeedButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QString::fromUtf8(design::kStartButton.text.chinese));
  Place(SpeedButton1, design::kStartButton.bounds);

  LabeledEdit1 = new TLabeledEdit(this);
  LabeledEdit1->setObjectName(QStringLiteral("LabeledEdit1"));
  LabeledEdit1->EditLabel()->setObjectName(QStringLiteral("LabeledEdit1Label"));
  LabeledEdit1->EditLabel()->setText(QString::fromUtf8(design::kPathLabel.text.chinese));
  const design::Bounds& field = design::kPathField.bounds;
  LabeledEdit1->SetBounds(field.left, field.top, field.width, field.height,
                          design::kPathLabel.bounds.width, design::kPathLabel.bounds.height);
  LabeledEdit1->setReadOnly(true);
  LabeledEdit1->setFocusPolicy(Qt::StrongFocus);

  SpeedButton2 = new TSpeedButton(this);
  SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
  SpeedButton2->setText(QString::fromUtf8(design::kBrowseButton.text.chinese));
  Place(SpeedButton2, design::kBrowseButton.bounds);

  Label1 = HintLabel(this, design::kHint1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2 = HintLabel(this, design::kHint2);
  Label2->setObjectName(QStringLiteral("Label2"));

  TargetLabel = new QLabel(QString::fromUtf8(design::kTargetLabel.text.chinese), this);
  TargetLabel->setObjectName(QStringLiteral("TargetLabel"));
  Place(TargetLabel, design::kTargetLabel.bounds);
  Target37 = TargetButton(this, design::kTarget37, "Target37");
  Target38 = TargetButton(this, design::kTarget38, "Target38");
  (SavedTarget() == RollbackTarget::Spine38 ? Target38 : Target37)->setChecked(true);
  // Saved as soon as it is chosen: the next start of the program offers it.
  connect(Target37, &QRadioButton::toggled, this, [](bool checked) {
    RunHandler([checked] {
      if (checked) SaveTarget(RollbackTarget::Spine37);
    });
  });
  connect(Target38, &QRadioButton::toggled, this, [](bool checked) {
    RunHandler([checked] {
      if (checked) SaveTarget(RollbackTarget::Spine38);
    });
  });

  setFocusProxy(LabeledEdit1);
  LabeledEdit1->setFocus();

  connect(SpeedButton1, &QToolButton::clicked, this,
          [this] { RunHandler([this] { SpeedButton1Click(SpeedButton1); }); });
  connect(SpeedButton2, &QToolButton::clicked, this,
          [this] { RunHandler([this] { SpeedButton2Click(SpeedButton2); }); });

  FormCreate(this);
}

TMainFrm::~TMainFrm() {
  if (MainFrm == this) {
    MainFrm = nullptr;
  }
}

void TMainFrm::FormCreate(QObject* /*sender*/) { DragAcceptFiles(this, true); }

void TMainFrm::SpeedButton1Click(QObject* /*sender*/) {
  // The window handles events while a rollback runs; a click that still
  // arrives then (the buttons are disabled) must not start a second one.
  if (running_) {
    return;
  }
  command::RunCommand(*this);
}

void TMainFrm::SpeedButton2Click(QObject* /*sender*/) {
  if (running_) {
    return;
  }
  OpenDialog1.Filter = QStringLiteral("JSON/Atlas|*.json;*.atlas;*.atlas.txt");
  if (OpenDialog1.Execute(this)) {
    LabeledEdit1->setText(OpenDialog1.FileName);
  }
}

void TMainFrm::WmDropFiles(const TDropFiles& drop) {
  if (running_ || drop.Count() != 1) {
    return;
  }
  LabeledEdit1->setText(drop.Path(0));
}

void TMainFrm::dragEnterEvent(QDragEnterEvent* event) {
  if (!running_ && TDropFiles::FromMimeData(event->mimeData())) {
    event->acceptProposedAction();
  }
}

void TMainFrm::dragMoveEvent(QDragMoveEvent* event) {
  if (!running_ && TDropFiles::FromMimeData(event->mimeData())) {
    event->acceptProposedAction();
  }
}

void TMainFrm::dropEvent(QDropEvent* event) {
  QWidget::dropEvent(event);
  if (running_) {
    return;
  }
  if (const std::optional<TDropFiles> drop = TDropFiles::FromMimeData(event->mimeData())) {
    event->acceptProposedAction();
    RunHandler([&] { WmDropFiles(*drop); });
  }
}

void TMainFrm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (placed_ || event->spontaneous()) {
    return;
  }
  placed_ = true;
  // Centred on the screen the window opens on; the design place is not used.
  if (const QScreen* target = screen()) {
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    target->availableGeometry()));
  }
}

void TMainFrm::closeEvent(QCloseEvent* event) {
  // A rollback that has started runs to its end; the window stays until then.
  if (running_) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

std::string TMainFrm::PathText() const { return LabeledEdit1->text().toStdString(); }

void TMainFrm::SetEnabled(command::Control control, bool enabled) {
  switch (control) {
    case command::Control::Path:
      LabeledEdit1->setEnabled(enabled);
      // The target choice follows the path field: the run has read it.
      TargetLabel->setEnabled(enabled);
      Target37->setEnabled(enabled);
      Target38->setEnabled(enabled);
      break;
    case command::Control::Start:
      SpeedButton1->setEnabled(enabled);
      break;
    case command::Control::Browse:
      SpeedButton2->setEnabled(enabled);
      break;
  }
}

RollbackTarget TMainFrm::ChosenTarget() const {
  return Target38->isChecked() ? RollbackTarget::Spine38 : RollbackTarget::Spine37;
}

RollbackResult TMainFrm::Run(const std::string& input, const std::string& output,
                             const RollbackOptions& options) {
  RollbackResult result;
  const RollbackRunner runner = runner_;
  RunOnWorker([&] { result = runner(input, output, options); });
  return result;
}

AtlasResult TMainFrm::RunAtlas(const std::string& input, const std::string& output,
                               const RollbackOptions& options) {
  AtlasResult result;
  const AtlasRunner runner = atlasRunner_;
  RunOnWorker([&] { result = runner(input, output, options); });
  return result;
}

void TMainFrm::RunOnWorker(const std::function<void()>& work) {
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

void TMainFrm::ShowMsgBox(const command::Box& box) {
  morvane::ShowMsgBox(QString::fromStdString(box.text), QString::fromStdString(box.caption),
                      box.flags);
}

bool TMainFrm::Ask(const command::Box& box) {
  return morvane::ShowMsgBox(QString::fromStdString(box.text), QString::fromStdString(box.caption),
                             box.flags) == kIdYes;
}

}  // namespace morvane
