#pragma once

#include "options/SoftOptions.h"
#include "shell/AppContext.h"
#include "shell/LanguageWindow.h"
#include "shell/QtLook.h"

#include <QDialog>
#include <array>
#include <functional>

class QCheckBox;
class QTabWidget;

namespace lumarsel {

// "Software Options": the interface language, the internet options with a
// manual version check, and the two table behaviours. A confirmed language
// switch applies to every window at once; the other choices become the
// program's options only on OK.
class TFSoftOptions : public QDialog, public LanguageWindow {
    Q_OBJECT
public:
    // `change_language` applies the catalogue, loaded for the language it is
    // given, to every window of the program.
    TFSoftOptions(const AppContext& context,
                  std::function<void(const std::string&)> change_language, QWidget* parent);
    void Set_Lang() override;

    // The manual version check: true when the web site reports a newer
    // version. Left unset, a check finds no newer version.
    std::function<bool()> Check_Version;

    const LanguagePages& Pages() const { return pages_; }
    const std::string& Language_In_Use() const { return language_in_use_; }

    QTabWidget* PageControl;
    QWidget* TS_Language;
    QWidget* TS_Con_Options;
    QWidget* TS_Soft_Settings;
    QLabel* L_Sel_Lang;
    std::array<QLabel*, LanguagePages::Slots> I_L{};
    std::array<QLabel*, LanguagePages::Slots> L_L{};
    QLabel* L_Page_Lang;
    QPushButton* Btn_Prev;
    QPushButton* Btn_Next;
    QCheckBox* CB_En_Con;
    QCheckBox* CB_Update;
    QPushButton* Btn_Check_Update;
    QLabel* LL_Check_Update;
    QCheckBox* CB_Soft_Set_Jump_Table;
    QCheckBox* CB_DoubleClick_Auto_Size;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Lay_Out();
    void FormShow();
    void Update_Lang_Page();
    void Show_Flag(int slot, const std::string& name);
    void Show_Selected_Language();
    void Show_Page_Label();
    void LangClick(int slot);
    void Move_Among_Slots(int from, int step);
    OptionMarks Marks() const;
    void Update_CheckBox();
    void Btn_Check_UpdateClick();
    void Btn_OKClick();

    AppContext context_;
    std::function<void(const std::string&)> change_language_;
    TitleArea title_{};
    LanguagePages pages_;
    std::string language_in_use_;
    // The name language_in_use_ is shown by: its own ("Deutsch"), in every
    // language of the window.
    std::string own_name_in_use_;
};

} // namespace lumarsel
