#pragma once

#include <mutex>

class QBNetworkClient;

// Base of every view model: one shared instance per subclass and the shared service client.
//
// Use: a subclass declares `friend class BaseViewModel;`, keeps its constructor private (or
// protected) and is reached only through
//     auto& vm = BaseViewModel::sharedBaseViewModel<UserViewModel>();
// or, shorter, through the alias every subclass may add:
//     static UserViewModel& sharedBaseViewModel() { return BaseViewModel::sharedBaseViewModel<UserViewModel>(); }
// Each class T gets its own instance, created on first use under a lock of its own (so concurrent
// first calls get the same object) and kept for the life of the process: it is never destroyed,
// so observers and queues that refer to it stay valid during exit. Copying and moving are deleted,
// so no second instance of a class can exist.
class BaseViewModel {
public:
    BaseViewModel(const BaseViewModel&) = delete;
    BaseViewModel& operator=(const BaseViewModel&) = delete;
    BaseViewModel(BaseViewModel&&) = delete;
    BaseViewModel& operator=(BaseViewModel&&) = delete;

    template <class T> static T& sharedBaseViewModel();

    // The shared service client (`QBNetworkClient::sharedQBNetworkClient()`), set at construction.
    QBNetworkClient& client() const { return *m_client; }

protected:
    BaseViewModel();
    virtual ~BaseViewModel();

private:
    QBNetworkClient* m_client = nullptr;
};

template <class T> T& BaseViewModel::sharedBaseViewModel() {
    static std::mutex classLock;
    static T* instance = nullptr;
    std::lock_guard<std::mutex> guard(classLock);
    if (!instance)
        instance = new T();
    return *instance;
}
