#pragma once
// The preferences window's General pane (KVPreferencePane.h): the view a document opens in, the
// facing-page pairing, the window's first height, the measurement units, which images lock, the
// grid spacing, the nudge step, the font of new text and the custom highlight colour, each kept
// in the program's one settings store (KVDefaults::standardUserDefaults()) under the keys of
// KVFolivoPreferences.h. Making the pane fills settings that are missing from the shipped
// defaults (KVFolivoPrefsSetupDefaults); nothing else here writes a setting the user did not
// change.
//
// Showing: every control shows its setting as the code that uses it reads it, so that what the
// pane says is what the program does. An absent or unreadable value shows that reader's
// fallback, a pop-up value no item names shows the item its reader treats it as
// ("measurementUnits" 7 reads millimetres), and "lockLargeImages" outside 0 to 2, which locks
// nothing and unlocks nothing, shows no item. Showing writes nothing.
//
// Storing: only the setting the user changed, at once: a pop-up's tag when an item is picked, a
// check box's state when clicked, a number field's value at Return, when it loses the keyboard
// and when the pane is left (didUnselect) while its text is edited. Numbers are typed and shown
// in the user's locale ("2,5" in German) and stored as reals. A nudge step of 0 or less, a grid
// spacing below 1 and a text that is no number are refused: the field shows the stored value
// again and nothing is written. A change of a setting made elsewhere while the pane shows (the
// program, another pane, a script) reaches its control at once, so a later change of another
// control never writes it back.
//
// The font: "Choose…" opens the font dialog on the current font; OK stores the chosen family,
// its style unless Regular, and size ("Nimbus Sans Bold 10.5"), Cancel stores nothing, effects
// (underline, strike-out) are not kept. The sample reads "<name> <size with two decimals>" in
// that face. The highlight colour: the colour dialog with opacity; any opacity other than 0.4 is
// replaced by 0.4, and a colour equal to the one shown is not written back (a stored value
// keeps its exact digits).
//
// Threads: main thread only; settings changed on other threads reach the controls on the main
// thread. Ownership: the preferences window owns the pane and takes its view over.
#include "KVNotificationCenter.h"
#include "KVPreferencePane.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;
struct KVFolivoFont;

class KVGeneralPreferences : public QObject, public KVPreferencePane {
    Q_OBJECT
public:
    KVGeneralPreferences();
    ~KVGeneralPreferences() override;

    QWidget *loadMainView() override;
    QWidget *mainView() const override;
    void willSelect() override;
    void didUnselect() override;
    QString toolbarItemIdentifier() const override { return QStringLiteral("KVGeneralPreferences"); }
    QString label() const override;
    QIcon icon() const override;

    // Every control shown from the settings as they are now.
    void updatePrefs();

private:
    struct PopUp;
    struct NumberField;

    void showSetting(const QString &key);
    void showPopUp(const PopUp &popUp);
    void showNumber(const NumberField &field);
    void showCheckBoxes();
    void showFont();
    void showHighlightColor();
    void commitNumber(const NumberField &field);
    void selectDefaultFont();
    void fontChosen(const QFont &font);
    void selectHighlightColor();
    void highlightColorChosen(QColor color);

    QPointer<QWidget> m_view;
    std::vector<PopUp> m_popUps;
    std::vector<NumberField> m_numbers;
    QPointer<QCheckBox> m_rememberLast;
    QPointer<QCheckBox> m_keepToolsSelected;
    QPointer<QLabel> m_fontExample;
    QPointer<QWidget> m_fontExampleFrame;
    QPointer<QToolButton> m_customHighlightColor;
    KVObservation m_defaultsChanged;
};
