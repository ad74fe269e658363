#include "ui/ContentView.h"

#include "core/controllers/Observe.h"
#include "ui/LoginView.h"
#include "ui/VPNMainView.h"
#include "ui/kit/LightPalette.h"

#include <QVBoxLayout>

ContentView::ContentView(QWidget *parent)
    : QWidget(parent)
    , m_vm(new ContentViewModel(this))
{
    setObjectName(QStringLiteral("contentView"));
    // Both screens are light whatever the desktop's colour scheme, and so is what the window
    // shows over them (the About alert); the menu bar beside this view follows the desktop.
    Style::keepLight(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    observe(m_vm, &ContentViewModel::state, &ContentViewModel::stateChanged, this,
            [this](ContentViewModel::ProgramState state) { present(state); });
}

void ContentView::present(ContentViewModel::ProgramState state)
{
    if (m_shown == state)
        return;
    m_shown = state;
    if (m_screen) {
        // The screen may be the sender of this change: take it out now, free it later.
        m_screen->hide();
        layout()->removeWidget(m_screen);
        m_screen->deleteLater();
    }
    if (state == ContentViewModel::ProgramState::needLogin)
        m_screen = new LoginView(m_vm, this);
    else
        m_screen = new VPNMainView(m_vm, this);
    layout()->addWidget(m_screen);
    m_screen->show();
}
