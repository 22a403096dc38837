/*
 * Runs the panel that has a prompt written from the editor's picture and then has the picture
 * redrawn from that prompt. Both requests take the same path: save the picture to a temporary PNG,
 * mark the button busy, hand a job and a completion callback to runner_.start, then clean up and
 * show the outcome. The two steps meet only in the prompt field, so a typed prompt works without
 * the first step. Each request has its own busy state and its own temporary file.
 */
#include "image_processor/ai_panel.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include "core/ai/ai_settings.h"
#include "core/ai/prompt_clean.h"
#include "image_processor/editor_look.h"
#include "image_processor/image_processor.h"
#include "imaging/ai_picture.h"
#include "imaging/picture_files.h"
#include "imaging/transforms.h"
#include "imaging/qt_text.h"

namespace tramelo::image_processor {

namespace {

// The frame counter in the constructor wraps at 10, the number of entries here; change both
// together.
const char* const SPINNER[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr const char* MUTED_BOLD = "font-size: 11px; font-weight: bold; color: %1;";


}  // namespace

// Passed to the AI calls as their picture preparer. It yields the JPEG bytes in value, or leaves
// value empty and the reason in error.
core::AiText prepare_for_ai(const std::string& picture_file, int longest_side) {
  core::AiText out;
  if (auto p = imaging::prep_image_file(picture_file, longest_side, out.error)) out.value = p->jpeg;
  return out;
}

AiPanel::AiPanel(ImageProcessor* editor, QWidget* parent) : QFrame(parent), editor_(editor) {
  setObjectName("ProcAiPanel");
  setStyleSheet(QString("#ProcAiPanel { background: %1; border: 1px solid %2; border-radius: 6px; }")
                    .arg(SURFACE, BORDER));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(10, 10, 10, 10);
  col->setSpacing(8);

  auto* caption = new QLabel("✨ AI 画图", this);
  caption->setStyleSheet(QString("font-size: 13px; font-weight: bold; color: %1;").arg(TEXT));
  auto* steps = new QLabel("① 提词 → ② 重绘", this);
  steps->setStyleSheet(QString(MUTED_BOLD).arg(TEXT_MUTED));
  auto* prompt_caption = new QLabel("提示词（可自行修改）：", this);
  prompt_caption->setStyleSheet(QString("font-size: 11px; color: %1;").arg(TEXT_MUTED));
  prompt_ = new QPlainTextEdit(this);
  prompt_->setPlaceholderText("点「① 提词」自动生成，也可手动输入图案描述…");
  // Focus only on a click: a text field with the focus holds the editor's
  // shortcut keys, so it must not take the window's first focus.
  prompt_->setFocusPolicy(Qt::ClickFocus);
  col->addWidget(caption);
  col->addWidget(steps);
  col->addWidget(prompt_caption);
  col->addWidget(prompt_, 1);

  auto* size_row = new QHBoxLayout;
  size_row->addWidget(new QLabel("尺寸", this));
  size_ = new QComboBox(this);
  size_->addItems({"1K", "2K", "4K"});
  size_->setFixedHeight(26);
  size_->setFocusPolicy(Qt::ClickFocus);
  QString stored = "2K";
  // Reading the setting must not keep the panel from opening, so a failure falls back to the
  // default set above.
  try {
    const auto s = core::get_ai_settings().value("gen_size", core::AppConfig());
    if (s.is_string()) stored = qs(s.get<std::string>());
  } catch (...) {
    // An unreadable setting leaves the default size.
  }
  const int at = size_->findText(stored);
  // findText gives -1 for a stored text that is not in the list; index 1 is 2K, the same default
  // as above.
  size_->setCurrentIndex(at >= 0 ? at : 1);
  size_row->addWidget(size_, 1);
  col->addLayout(size_row);

  const QString button_style =
      QString("QPushButton { background: %1; color: white; font-weight: bold; font-size: 12px;"
              " border: none; border-radius: 4px; padding: 6px; }"
              " QPushButton:hover { background: #6D28D9; }"
              " QPushButton:disabled { background: #C4B5FD; color: #EEF2FF; }")
          .arg(BRAND);
  auto* buttons = new QHBoxLayout;
  analyze_btn_ = new QPushButton("① 提词", this);
  redraw_btn_ = new QPushButton("② 重绘", this);
  for (auto* b : {analyze_btn_, redraw_btn_}) {
    b->setStyleSheet(button_style);
    buttons->addWidget(b);
  }
  col->addLayout(buttons);
  connect(analyze_btn_, &QPushButton::clicked, this, &AiPanel::on_analyze);
  connect(redraw_btn_, &QPushButton::clicked, this, &AiPanel::on_redraw);

  message_ = new QLabel(this);
  message_->setWordWrap(true);
  message_->setMaximumHeight(60);
  message_->setStyleSheet(
      QString("font-size: 11px; color: %1; background: #F5F3FF; border: 1px solid #C4B5FD;"
              " border-radius: 4px; padding: 4px;")
          .arg(BRAND));
  // The message's room is kept while it is hidden, so showing it never
  // squeezes the tool grid above.
  QSizePolicy keep_room = message_->sizePolicy();
  keep_room.setRetainSizeWhenHidden(true);
  message_->setSizePolicy(keep_room);
  message_->setMinimumHeight(36);
  message_->hide();
  col->addWidget(message_);
  // Single shot, so a message is cleared once. The empty text passed on timeout hides the label.
  message_timer_.setSingleShot(true);
  connect(&message_timer_, &QTimer::timeout, this, [this] { show_message({}); });

  // The timer callbacks keep a pointer to the panel's own Busy members, not to the loop variable,
  // so it stays good while the panel lives.
  for (Busy* b : {&analyze_busy_, &redraw_busy_}) {
    b->button = b == &analyze_busy_ ? analyze_btn_ : redraw_btn_;
    // The idle caption is saved here, before any spinner text replaces it; restore() puts it back.
    b->text = b->button->text();
    b->timer.setInterval(SPIN_MS);
    connect(&b->timer, &QTimer::timeout, this, [b] {
      b->frame = (b->frame + 1) % 10;
      b->button->setText(QString::fromUtf8(SPINNER[b->frame]) + " " + b->busy_text);
    });
  }
}

// Disabling the button stops a second click from starting the same request again. The first frame
// is set by hand because the timer fires only after a full interval.
void AiPanel::set_busy(Busy& b, const QString& busy_text) {
  show_message({});  // a new request: the last failure is no longer news
  b.busy_text = busy_text;
  b.frame = 0;
  b.button->setEnabled(false);
  b.button->setText(QString::fromUtf8(SPINNER[0]) + " " + busy_text);
  b.timer.start();
}

void AiPanel::restore(Busy& b) {
  b.timer.stop();
  b.button->setEnabled(true);
  b.button->setText(b.text);
}

void AiPanel::clear_analyzing_hint() {
  // Whatever the ending, the "analysing" hint must not outlive the request;
  // a hint the user caused meanwhile stays.
  if (editor_->hint() == ANALYZING) editor_->_set_hint({});
}

// An empty text hides the label. The timer is stopped in that case and for lasting messages, or
// the countdown of an earlier message would clear the new one too soon.
void AiPanel::show_message(const QString& text, bool stays) {
  message_->setText(text);
  message_->setVisible(!text.isEmpty());
  // A failure stays until the next message: the user may have looked away
  // during a long request. Only good news goes by itself.
  if (text.isEmpty() || stays) message_timer_.stop();
  else message_timer_.start(MESSAGE_MS);
}

// Asks for a sign-in when that is the cause and shows a message only if no login can be opened or
// it returns false. After a successful login the request is not repeated; the user clicks again.
void AiPanel::handle_error(const QString& error, bool needs_sign_in) {
  if (needs_sign_in) {
    if (!runner_.open_login || !runner_.open_login()) show_message("请先登录云账号", true);
    return;
  }
  show_message("处理失败：" + error, true);
}

QString AiPanel::write_temp_png() const {
  // Eight hex digits padded with zeros, so 255 becomes 000000ff. The random part keeps two
  // requests running at once from sharing a file.
  const QString name = QString("tramelo_ai_%1.png")
                           .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
  const QString path = QDir(QDir::tempPath()).filePath(name);
  std::string error;
  // An empty path tells the caller that saving failed; the error text is not passed on.
  if (!imaging::save_picture(editor_->document().model().image(), path.toStdString(), error)) return {};
  return path;
}

void AiPanel::on_analyze() {
  if (!editor_->document().model().has_image()) {
    editor_->_set_hint("请先打开或拖入图片");
    return;
  }
  if (!runner_.start) {
    editor_->_set_hint("AI 功能不可用");
    return;
  }
  const QString file = write_temp_png();
  if (file.isEmpty()) return;
  analyze_file_ = file;
  set_busy(analyze_busy_, "提词中…");
  editor_->_set_hint(ANALYZING);
  // The cleanup comes before any return, so the file goes and the button comes back on success,
  // failure and an empty result alike. The callback uses the panel, which must still exist when it
  // runs.
  const auto done = [this, file](std::optional<core::AiText> r) {
    QFile::remove(file);
    analyze_file_.clear();
    restore(analyze_busy_);
    clear_analyzing_hint();
    if (!r) return;  // another shared task took the slot; the user started it
    if (!r->ok()) return handle_error(qs(r->error), r->needs_sign_in);
    // This replaces whatever the user typed in the prompt field during the request.
    prompt_->setPlainText(qs(core::purge_bad_keywords(r->value)));
    show_message("提示词已生成，可修改后点「② 重绘」");
  };
  // The job holds its own copy of the path, as it may run after this method has returned.
  const bool started = runner_.start(
      [path = file.toStdString()] { return core::ai_analyze_pattern(path, prepare_for_ai); },
      "正在分析图案，约需 10~60 秒，请耐心等待…", done);
  // A start that was turned down needs the same cleanup as done, or the button would stay
  // disabled.
  if (!started) {
    QFile::remove(file);
    analyze_file_.clear();
    restore(analyze_busy_);
    clear_analyzing_hint();
  }
}

void AiPanel::on_redraw() {
  if (!editor_->document().model().has_image()) {
    editor_->_set_hint("请先打开或拖入图片");
    return;
  }
  const QString typed = prompt_->toPlainText().trimmed();
  if (typed.isEmpty()) {
    show_message("提示词为空，请先点「① 提词」或手动输入", true);
    return;
  }
  // The field can be edited after the first step, so the text is cleaned again here. The field
  // itself keeps what the user typed.
  const std::string prompt = core::purge_bad_keywords(typed.toStdString());
  if (!runner_.start) {
    show_message("AI 功能不可用", true);
    return;
  }
  // Read before the job starts, so a later change of the box does not affect this request.
  const std::string size = size_->currentText().toStdString();
  try {
    core::save_ai_settings({{"gen_size", size}});
  } catch (...) {
    // The size still goes with this request; only the next start forgets it.
  }
  const QString file = write_temp_png();
  if (file.isEmpty()) return;
  redraw_file_ = file;
  set_busy(redraw_busy_, "重绘中…");
  const auto done = [this, file](std::optional<core::AiText> r) {
    QFile::remove(file);
    redraw_file_.clear();
    restore(redraw_busy_);
    if (!r) return;
    if (!r->ok()) return handle_error(qs(r->error), r->needs_sign_in);
    std::string error;
    // For a redraw, value holds the bytes of a picture, not text. Bytes that cannot be decoded are
    // reported like a failed request, and the document stays as it was.
    auto picture = imaging::decode_picture(r->value, error);
    if (!picture) return handle_error(qs(error));
    const auto& model = editor_->document().model();
    // Brings the reply to the document's original size, whatever size was asked for: a 2048 x 2048
    // reply for a 400 x 600 picture is scaled to 400 x 600, even if that changes its proportions.
    // The size is read now, not when the request began.
    if (picture->width != model.original_width() || picture->height != model.original_height())
      *picture = imaging::resize(*picture, model.original_width(), model.original_height(),
                                 imaging::Resample::Lanczos);
    editor_->document().mutate(std::move(*picture));
    editor_->document().set_smooth(true);
    // With the editor as context, Qt drops the call if the editor is destroyed within the 60 ms.
    QTimer::singleShot(60, editor_, [editor = editor_] { editor->_fit(); });
    show_message("重绘完成");
  };
  const bool started = runner_.start(
      [path = file.toStdString(), prompt, size] {
        return core::ai_redraw_pattern(path, prompt, size, prepare_for_ai);
      },
      "正在重绘图案，约需 20~60 秒，请耐心等待…", done);
  // Without this the temporary file would remain and the button would keep spinning.
  if (!started) {
    QFile::remove(file);
    redraw_file_.clear();
    restore(redraw_busy_);
  }
}

}  // namespace tramelo::image_processor
