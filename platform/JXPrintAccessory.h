#pragma once
// A print-panel accessory: a plug-in's tab of further print options in the print dialog. The
// plug-in's root object implements JXPrintAccessoryPlugin; the print panel asks it for a new
// accessory each time the dialog opens and drops it when the dialog ends.
//
// The options live in the panel's print information, a map the panel owns and hands to the
// accessory: the accessory seeds them there and writes every change there at once. The print
// then reads them back through the five accessors.
//
// Threads: main thread only.
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtPlugin>

class QWidget;

class JXPrintAccessory {
public:
    virtual ~JXPrintAccessory() = default;

    // The tab shown in the print dialog, titled with its window title. The dialog takes it over.
    virtual QWidget *view() = 0;
    virtual void setTitle(const QString &title) = 0;
    // The print information of this dialog; it outlives the accessory.
    virtual void setRepresentedObject(QVariantMap *printInfo) = 0;

    // What the print information holds under "printComments", "printNotes",
    // "printImprintsOnly", "printReduceToFit" and "printOrientationAdjust": a boolean, or an
    // invalid value when it holds none.
    virtual QVariant printCommentsObject() const = 0;
    virtual QVariant printNotesObject() const = 0;
    virtual QVariant printImprintsOnlyObject() const = 0;
    virtual QVariant printReduceToFitObject() const = 0;
    virtual QVariant printOrientationAdjustObject() const = 0;
};

class JXPrintAccessoryPlugin {
public:
    virtual ~JXPrintAccessoryPlugin() = default;
    // A new accessory for one print dialog; the caller owns it.
    virtual JXPrintAccessory *makeAccessory() = 0;
};

#define JXPrintAccessoryPlugin_iid "com.quorvane.folivo.JXPrintAccessoryPlugin/1"
Q_DECLARE_INTERFACE(JXPrintAccessoryPlugin, JXPrintAccessoryPlugin_iid)
