#pragma once

#include "Job.h"

#include <QWidget>
#include <atomic>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace lumarsel::updater {

// The updater's one window: the device's address, a progress bar per
// operation, the transfer rate and a log. It runs the job on a worker thread
// and closes itself a moment after a success; after a failure it stays open
// until the user closes it.
class UpdaterWindow : public QWidget {
    Q_OBJECT
public:
    // `job` is nullopt when the job file could not be read; `job_error`
    // then says why.
    UpdaterWindow(std::optional<Job> job, const std::string& job_error);
    ~UpdaterWindow() override;

    // Starts the transfer (or shows the job file's error at once).
    void Start();
    // True once every operation succeeded.
    bool Succeeded() const { return succeeded_; }
    // How the job ended, as the window says it; empty before the end.
    const QString& Result() const { return result_; }

    QLabel* L_Address;
    std::vector<QProgressBar*> Bars;
    QLabel* L_Rate;
    QPlainTextEdit* M_Log;
    QLabel* L_Result;
    QPushButton* Btn_Close;

    // How long a success stays on screen before the window closes.
    static constexpr int Close_Delay_Ms = 1500;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Finish(bool ok, const QString& message);

    std::optional<Job> job_;
    std::atomic<bool> cancel_{false};
    QThread* worker_ = nullptr;
    bool finished_ = false;
    bool succeeded_ = false;
    QString result_;
};

} // namespace lumarsel::updater
