#include "BaseViewModel/BaseViewModel.h"

#include "service/QBNetworkClient.h"

BaseViewModel::BaseViewModel() : m_client(&QBNetworkClient::sharedQBNetworkClient()) {}

BaseViewModel::~BaseViewModel() = default;
