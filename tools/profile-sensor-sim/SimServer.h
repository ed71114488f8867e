#pragma once
#include "SensorState.h"
#include "SimOptions.h"
#include "TriangulationModel.h"

#include <atomic>
#include <string>

namespace profilesim
{

// The sensor's TCP side: binds, listens (after the refusal time), and serves each connection on its
// own thread: commands and requests in, answers and the profile stream out.
// Owner: main thread calls Bind and Run; connection threads only use the shared SensorState.
class SimServer
{
public:
    SimServer(const SimOptions &simOptions, const TriangulationModel &sensorModel, SensorState &sensorState);
    bool Bind(std::string &error);
    int BoundPort() const { return boundPort; }
    void Run(); // accepts connections until the process ends

private:
    void Serve(int fd);

    const SimOptions &options;
    const TriangulationModel &model;
    SensorState &state;
    int listenFd = -1;
    int boundPort = 0;
};

} // namespace profilesim
