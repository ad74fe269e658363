/*
 * Stores the screen state, and setState hands each new value to publish along with stateChanged.
 */
#include "ui/ContentViewModel.h"

#include "core/controllers/Observe.h"

ContentViewModel::ContentViewModel(QObject *parent)
    : QObject(parent)
{
}

void ContentViewModel::setState(ProgramState state)
{
    publish(this, m_state, state, &ContentViewModel::stateChanged);
}
