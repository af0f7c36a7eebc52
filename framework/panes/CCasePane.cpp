#include "framework/panes/CCasePane.h"

#include "framework/panes/PaneFields.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

CString ReadCaseTitle(const CViewParams& params)
{
    CString title = ReadTitle(params, CString());
    title.Localize();
    return title;
}

}  // namespace

CCasePane::CCasePane(CView* parent, const CViewParams& params)
    : CCasePane(parent, ReadPaneFields(parent, params, kView_Target), params)
{
}

CCasePane::CCasePane(CView* parent, const PaneFields& fields, const CViewParams& params)
    : CPane(parent, params, fields.frame, fields.boundsWidth, fields.boundsHeight, fields.id, fields.options,
            fields.binding),
      title_(ReadCaseTitle(params))
{
}

CCasePane::~CCasePane()
{
    Release();
}

}  // namespace Tarvik
