#include "JXFolivoDocDisplay.h"

#include "JXFolivoAnnotationWidgetButton.h"
#include "KVSubmitSheetController.h"

KVSubmitSheetController *JXFolivoDocDisplay::submitSheetController()
{
    if (!m_submitSheet)
        m_submitSheet = new KVSubmitSheetController(window());
    return m_submitSheet;
}

bool JXFolivoDocDisplay::editSubmitButton(const std::shared_ptr<JXFolivoAnnotationWidgetButton> &button)
{
    // One sheet at a time on the window: a second begin (the release of the double click that
    // opened it) is refused by the controller.
    return submitSheetController()->beginSheetForButton(button);
}

bool JXFolivoDocDisplay::pressFocusedButton(int key)
{
    auto button = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetButton>(imprintFocus());
    return button && button->keyDown(key);
}
