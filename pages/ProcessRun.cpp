#include "pages/ProcessRun.h"

#include <QCoreApplication>

namespace vesk::pages {

ProcessRun::ProcessRun(engine::TransferJob& job, engine::TransferObserver& windowSide,
                       engine::EngineEnvironment environment)
    : relay_(windowSide),
      engine_(std::make_unique<engine::TransferEngine>(job, relay_, checkpoint_, std::move(environment))) {
    engine_->start();
    worker_ = std::thread([this] {
        engine_->run();
        workerDone_ = true;
    });
}

ProcessRun::~ProcessRun() {
    if (!worker_.joinable()) return;
    // Only when the program ends during a run: stop it, answering its messages meanwhile.
    checkpoint_.requestStop();
    checkpoint_.resume();
    while (!workerDone_) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker_.join();
}

void ProcessRun::join() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace vesk::pages
