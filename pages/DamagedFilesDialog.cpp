/*
 * Shows which files and structures lay on sectors a run could not copy. The report is built on
 * worker_, a thread started at the end of the constructor. The thread posts its text back to the
 * dialog's thread with a queued call, which fills the view, enables Save and emits reportReady.
 * The destructor joins the thread. chooseSavePath and showFailure are members, so tests can answer
 * them in code.
 */
#include "pages/DamagedFilesDialog.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>
#include <cerrno>

#include "disks/DamagedFiles.h"
#include "platform/SystemText.h"
#include "platform/TextFile.h"

namespace vesk::pages {
namespace {

QString text(const config::Texts& texts, const char* key) { return QString::fromStdString(texts.get(key)); }

}  // namespace

DamagedFilesDialog::DamagedFilesDialog(DamagedFilesQuery query, const config::Texts& texts, QWidget* parent)
    : QDialog(parent), texts_(texts) {
    setObjectName(QStringLiteral("DamagedFiles"));
    setWindowTitle(text(texts_, "IDS_DAMAGED_FILES"));
    resize(720, 360);

    reportView_ = new QPlainTextEdit(this);
    reportView_->setReadOnly(true);
    reportView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    reportView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Tab stops are twelve space widths apart in the fixed-width font, so tab-separated columns
    // line up.
    reportView_->setTabStopDistance(QFontMetricsF(reportView_->font()).horizontalAdvance(QLatin1Char(' ')) * 12);
    reportView_->setAccessibleName(text(texts_, "IDS_DAMAGED_FILES"));
    reportView_->setPlainText(text(texts_, "IDS_DAMAGED_FILES_WAIT"));
    saveButton_ = new QPushButton(text(texts_, "IDS_SAVE"), this);
    // Save stays off until showReport has a report to write.
    saveButton_->setEnabled(false);
    closeButton_ = new QPushButton(text(texts_, "IDS_CLOSE"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton_);
    buttons->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(reportView_);
    layout->addLayout(buttons);
    connect(saveButton_, &QPushButton::clicked, this, &DamagedFilesDialog::save);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);
    closeButton_->setDefault(true);

    chooseSavePath = [this](const QString& suggested) { return QFileDialog::getSaveFileName(this, QString(), suggested); };
    showFailure = [this](const QString& failure) { QMessageBox::warning(this, windowTitle(), failure); };

    // The query is moved into the thread, which then owns its own copy of the ranges and names.
    worker_ = std::thread([this, query = std::move(query)] {
        std::string report;
        try {
            report = disks::damagedFilesReport(query.sourceName, query.readFrom, query.damaged, query.sectorBytes);
        } catch (const std::exception& failure) {
            // A failed read still produces a report: one line starting with '#' that names the
            // source and the exception text.
            report = "# The file systems of " + query.readFrom + " could not be read: " + failure.what() + "\n";
        }
        // A queued call with this as the context runs showReport on the dialog's thread, never on
        // the worker.
        QMetaObject::invokeMethod(this, [this, report = std::move(report)] { showReport(report); }, Qt::QueuedConnection);
    });
}

DamagedFilesDialog::~DamagedFilesDialog() {
    if (worker_.joinable()) worker_.join();
}

void DamagedFilesDialog::showReport(const std::string& report) {
    report_ = report;
    reportView_->setPlainText(QString::fromStdString(report_));
    saveButton_->setEnabled(true);
    emit reportReady();
}

void DamagedFilesDialog::save() {
    // Guards calls made before the report has arrived.
    if (report_.empty()) return;
    const QString path = chooseSavePath(QStringLiteral("damaged-files.txt"));
    if (path.isEmpty()) return;
    if (!platform::writeTextFile(path.toStdString(), report_))
        showFailure(text(texts_, "IDS_SAVE_FAIL") + "\n" + path + "\n" + QString::fromStdString(platform::describeError(errno)));
}

}  // namespace vesk::pages
