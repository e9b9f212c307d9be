#include "UpdaterWindow.h"

#include "Program.h"
#include "Transfer.h"
#include "common/Errors.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace lumarsel::updater {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Hands the transfer's events to the window's thread.
class Window_Events : public Transfer_Events {
public:
    explicit Window_Events(UpdaterWindow* window) : window_(window) {}
    void Log(const std::string& line) override {
        // The text is converted and captured by value because the call runs later, when `line` may
        // be gone.
        QMetaObject::invokeMethod(
            window_, [w = window_, text = Q(line)] { w->M_Log->appendPlainText(text); });
    }
    void Progress(size_t index, uint64_t done, uint64_t total, double rate) override {
        QMetaObject::invokeMethod(window_, [w = window_, index, done, total, rate] {
            // Bars count in thousandths: 3072 of 8192 bytes gives 375. An operation with a total
            // of zero shows as full instead of dividing by zero.
            w->Bars[index]->setValue(total ? int(done * 1000 / total) : 1000);
            w->L_Rate->setText(QString("%1 kB/s").arg(rate / 1000, 0, 'f', 1));
        });
    }

private:
    UpdaterWindow* window_;
};

} // namespace

UpdaterWindow::UpdaterWindow(std::optional<Job> job, const std::string& job_error)
    : job_(std::move(job)) {
    setObjectName("TFEthernet_Update");
    setWindowTitle(job_ && !job_->Title.empty() ? Q(job_->Title) : QString("Ethernet Update"));
    auto* layout = new QVBoxLayout(this);
    L_Address = new QLabel(job_ ? "Device " + Q(job_->Address_Text) : QString("Device: none"));
    layout->addWidget(L_Address);
    if (job_) {
        for (const Job_Operation& op : job_->Operations) {
            layout->addWidget(
                new QLabel(Q(op.File.filename().u8string()) + " to " + Q(Address_Text(op.Start))));
            auto* bar = new QProgressBar;
            bar->setRange(0, 1000);
            bar->setValue(0);
            Bars.push_back(bar);
            layout->addWidget(bar);
        }
    }
    L_Rate = new QLabel("0.0 kB/s");
    layout->addWidget(L_Rate);
    M_Log = new QPlainTextEdit;
    M_Log->setReadOnly(true);
    layout->addWidget(M_Log);
    L_Result = new QLabel;
    L_Result->setWordWrap(true);
    layout->addWidget(L_Result);
    Btn_Close = new QPushButton("Close");
    connect(Btn_Close, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(Btn_Close);
    resize(520, 420);
    if (!job_) Finish(false, Q(job_error));
}

UpdaterWindow::~UpdaterWindow() {
    cancel_ = true;
    if (worker_) worker_->wait();
}

void UpdaterWindow::Start() {
    if (!job_ || worker_) return;
    worker_ = QThread::create([this] {
        Window_Events events(this);
        try {
            Run_Job(*job_, events, cancel_);
            QMetaObject::invokeMethod(this, [this] { Finish(true, Done_Text); });
        } catch (const std::exception& e) {
            QMetaObject::invokeMethod(this, [this, text = Q(e.what())] { Finish(false, text); });
        }
    });
    worker_->setParent(this);
    worker_->start();
}

void UpdaterWindow::Finish(bool ok, const QString& message) {
    finished_ = true;
    succeeded_ = ok;
    result_ = message;
    L_Result->setText(message);
    L_Result->setStyleSheet(ok ? "color: darkgreen; font-weight: bold"
                               : "color: darkred; font-weight: bold");
    M_Log->appendPlainText(message);
    if (ok) QTimer::singleShot(Close_Delay_Ms, this, &QWidget::close);
}

void UpdaterWindow::closeEvent(QCloseEvent* event) {
    // Closing during the transfer stops it; the failure it reports ends the
    // program without success.
    if (!finished_ && worker_) {
        cancel_ = true;
        // Blocking here cannot deadlock, since the worker's queued calls don't wait for this
        // thread.
        worker_->wait();
        // Delivers the worker's queued Finish now, so `succeeded_` is settled before the window
        // closes, even if the job completed just before the cancel.
        QCoreApplication::sendPostedEvents(this);
    }
    event->accept();
}

} // namespace lumarsel::updater
