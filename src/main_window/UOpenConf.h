/*
 * Declares the dialog for choosing a configuration; it only reports the choice, and the caller
 * opens it after exec() returns Accepted.
 */
#pragma once

#include "shell/AppContext.h"
#include "shell/LanguageWindow.h"
#include "shell/QtLook.h"

#include <QDialog>

class QListWidget;

namespace lumarsel {

// "Open Configuration": lists the configurations and returns the chosen
// name in Name_Conf.
class TFOpenConf : public QDialog, public LanguageWindow {
    Q_OBJECT
public:
    TFOpenConf(const AppContext& context, QWidget* parent);
    void Set_Lang() override;

    // Reset at each showing and empty when there are no configurations. Read it only after
    // Accepted, since browsing changes it too.
    std::string Name_Conf;
    QListWidget* ListBox1;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Load_Existing_Configuration();

    AppContext context_;
    TitleArea title_;
    QLabel* L_List_;
};

} // namespace lumarsel
