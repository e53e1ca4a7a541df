// The system's cameras through the library's V4L2 capture.

#include "engine_native.h"

#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_factory.h"

#include <array>

namespace velan::rtc {

namespace {

constexpr uint32_t cameraNameSize = 256;

// Stands between the library's capture module and the tracks: a sink for the frames the module
// captures, and the source that passes them on through deliver().
class CameraSource : public FedVideoSource, public ::rtc::VideoSinkInterface<webrtc::VideoFrame> {
public:
    explicit CameraSource(::rtc::scoped_refptr<webrtc::VideoCaptureModule> module) : m_module(std::move(module))
    {
        // The module keeps a plain pointer to this object, so the callback has to be removed
        // before the object goes; the destructor sees to that through stopProducing.
        m_module->RegisterCaptureDataCallback(this);
    }
    ~CameraSource() override { stopProducing(); }

    void stopProducing() override
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        // The first call clears m_module, so later ones, the destructor's among them, do nothing.
        if (!m_module) return;
        m_live.store(false);
        // Capturing ends before the callback is taken away, and the module is released last.
        m_module->StopCapture();
        m_module->DeRegisterCaptureDataCallback();
        m_module = nullptr;
    }

    // On the library's capture thread, which it starts at a real-time priority where it may.
    void OnFrame(const webrtc::VideoFrame& frame) override
    {
        // Repeated for each frame, since the thread belongs to the library and this is where our
        // code first runs on it.
        ordinaryPriority();
        deliver(frame);
    }

private:
    std::mutex m_lock;
    ::rtc::scoped_refptr<webrtc::VideoCaptureModule> m_module;
};

}  // namespace

QList<MediaDevice> v4l2Cameras()
{
    QList<MediaDevice> out;
    std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> info(webrtc::VideoCaptureFactory::CreateDeviceInfo());
    // No device information gives an empty list, the same as having no camera.
    if (!info) return out;
    const uint32_t n = info->NumberOfDevices();
    for (uint32_t i = 0; i < n; ++i) {
        std::array<char, cameraNameSize> name{};
        std::array<char, cameraNameSize> unique{};
        // A device that cannot be named is left out and the others are still listed.
        if (info->GetDeviceName(i, name.data(), cameraNameSize, unique.data(), cameraNameSize) != 0) continue;
        // The unique name becomes the deviceId, which openV4l2Camera later hands to the library to
        // find the same camera.
        out.append({QString::fromUtf8(unique.data()), QString::fromUtf8(name.data()), QStringLiteral("videoinput")});
    }
    return out;
}

::rtc::scoped_refptr<FedVideoSource> openV4l2Camera(const VideoConstraints& constraints, QString* why)
{
    QString deviceId = constraints.deviceId;
    // An empty id means the first camera listed.
    if (deviceId.isEmpty()) {
        const QList<MediaDevice> cameras = v4l2Cameras();
        if (cameras.isEmpty()) {
            *why = QStringLiteral("No camera was found.");
            return nullptr;
        }
        deviceId = cameras.first().deviceId;
    }
    const std::string unique = toStd(deviceId);
    ::rtc::scoped_refptr<webrtc::VideoCaptureModule> module = webrtc::VideoCaptureFactory::Create(unique.c_str());
    if (!module) {
        *why = QStringLiteral("The camera could not be opened.");
        return nullptr;
    }
    webrtc::VideoCaptureCapability asked;
    asked.width = constraints.width;
    asked.height = constraints.height;
    asked.maxFPS = constraints.frameRate;
    asked.videoType = webrtc::VideoType::kI420;
    webrtc::VideoCaptureCapability chosen = asked;
    if (std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> info{webrtc::VideoCaptureFactory::CreateDeviceInfo()}) {
        // The match replaces the wish with the closest mode the camera offers. After a failed
        // match, chosen is set back to the wish, as it may have been written to.
        if (info->GetBestMatchedCapability(unique.c_str(), asked, chosen) < 0) chosen = asked;
    }
    // Made before capturing starts, so that the callback is in place for the first frame.
    auto source = ::rtc::make_ref_counted<CameraSource>(module);
    if (module->StartCapture(chosen) != 0) {
        *why = QStringLiteral("The camera could not be started.");
        source->stopProducing();
        return nullptr;
    }
    return source;
}

}  // namespace velan::rtc
