#pragma once

#include "dali/DaliEditor.h"
#include "shell/AppContext.h"
#include "shell/LanguageWindow.h"
#include "shell/QtLook.h"

#include <QDialog>
#include <optional>

class QTableView;

namespace lumarsel {

class QtDaliGridModel;

// "DALI Access": the 64 DALI short addresses in a grid, each with an Enable
// check box, loaded from DALI_Access.xml at every showing and written on OK.
class TFDALI_Access : public QDialog, public LanguageWindow {
    Q_OBJECT
public:
    TFDALI_Access(const AppContext& context, QWidget* parent);
    ~TFDALI_Access() override;
    void Set_Lang() override;

    const DaliEditor& Editor() const { return editor_; }

    // Leaving without OK (Cancel, Escape, the close box) asks first when
    // something was changed.
    void reject() override;

    QWidget* P_Title;
    QTableView* ACG_DALI_Device;
    QWidget* P_Button;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;
    QPushButton* Btn_SelectAll;
    QPushButton* Btn_ClearAll;
    QPushButton* Btn_Export_Csv;
    QPushButton* Btn_Import_Csv;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Show_Step(const std::optional<int>& row);
    void Create_Grid();
    void FormShow();
    void Btn_OKClick();
    void Btn_Export_CsvClick();
    void Btn_Import_CsvClick();
    void Centre_On_Screen();

    AppContext context_;
    DaliEditor editor_;
    TitleArea title_{};
    QtDaliGridModel* model_ = nullptr;
    bool shown_before_ = false;
};

} // namespace lumarsel
