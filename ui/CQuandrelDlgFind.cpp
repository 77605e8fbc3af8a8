// The find panel's ties to the main window.
#include "ui/CQuandrelDlg.h"

void CQuandrelDlg::OnFind() {}

bool CQuandrelDlg::SelectRecord(POSITION)
{
    return false;
}
