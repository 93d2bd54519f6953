/*
 * Moves values between a dialog's controls and its fields, in the direction m_bSaveAndValidate
 * gives. Each control lookup is recorded in the CDataExchange, and on loading DDV_MaxChars limits
 * the edit field recorded last, so it has to follow the DDX_Text of the same control. A failed
 * check throws, which skips the rest of the exchange.
 */
#include "platform/window/ddx.h"

#include "platform/core/exceptions.h"
#include "platform/core/message_box.h"
#include "platform/window/cwnd.h"
#include "platform/window/internal/dialog_widget.h"
#include "platform/window/internal/handles.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>

void CDataExchange::Fail() {
    throw CUserException();
}

namespace {
CWnd* Control(CDataExchange* pDX, int id) {
    pDX->m_idLastControl = id;
    CWnd* item = pDX->m_pDlgWnd->GetDlgItem(id);
    pDX->m_bEditLastControl = item && qobject_cast<QLineEdit*>(platform::WidgetOf(item->m_hWnd));
    return item;
}
} // namespace

void DDX_Text(CDataExchange* pDX, int id, CString& value) {
    CWnd* item = Control(pDX, id);
    if (!item)
        return;
    if (pDX->m_bSaveAndValidate)
        item->GetWindowText(value);
    else
        item->SetWindowText(value);
}

void DDX_Check(CDataExchange* pDX, int id, int& value) {
    CWnd* item = Control(pDX, id);
    if (!item)
        return;
    auto* button = qobject_cast<QAbstractButton*>(platform::WidgetOf(item->m_hWnd));
    if (!button)
        return;
    auto* box = qobject_cast<QCheckBox*>(button);
    if (pDX->m_bSaveAndValidate) {
        // Partially checked is tested first because isChecked() is true for that state too and
        // would save 1 instead of 2.
        value = box && box->checkState() == Qt::PartiallyChecked ? 2 : button->isChecked() ? 1 : 0;
    } else {
        if (value < 0 || value > 2)
            value = 0; // out of range: written as unchecked
        if (box)
            box->setCheckState(value == 2 ? Qt::PartiallyChecked
                               : value    ? Qt::Checked
                                          : Qt::Unchecked);
        else
            button->setChecked(value != 0);
    }
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    // A control already attached is left alone, so repeated exchanges attach it once; the record
    // of the last control then stays unchanged.
    if (control.m_hWnd)
        return;
    CWnd* item = Control(pDX, id);
    if (item && item->m_hWnd) {
        HWND h = item->m_hWnd;
        // The handle is already in `h`, so `item` is not needed once the temporary object is
        // released.
        h->temporary.reset();
        control.Attach(h);
    }
}

namespace {
// Characters, not bytes: the text is UTF-8, whose continuation bytes start no character.
int CharacterCount(const CString& value) {
    int count = 0;
    // For "é", bytes C3 A9, C3 masks to C0 and counts, A9 masks to 80 and does not: one character.
    for (unsigned char c : value.str())
        count += (c & 0xC0) != 0x80;
    return count;
}
} // namespace

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int maxChars) {
    if (pDX->m_bSaveAndValidate) {
        if (CharacterCount(value) > maxChars) {
            CString text;
            text.Format("Please enter no more than %d characters.", maxChars);
            AfxMessageBox(text, MB_OK, 0);
            pDX->Fail();
        }
    } else if (pDX->m_bEditLastControl) {
        CWnd* item = pDX->m_pDlgWnd->GetDlgItem(pDX->m_idLastControl);
        if (auto* edit = qobject_cast<QLineEdit*>(platform::WidgetOf(item->m_hWnd)))
            edit->setMaxLength(maxChars);
    }
}
