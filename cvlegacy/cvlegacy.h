#ifndef CVLEGACY_H
#define CVLEGACY_H

/// @file
/// The OpenCV C calls for image files and cameras that OpenCV 4 no longer
/// provides (cvLoadImage, cvSaveImage) or provides only as stubs that return
/// NULL (the capture calls of videoio_c.h), written on OpenCV's C++ interface.
///
/// The work is done under our own names in namespace cvlegacy; the legacy names
/// below are inline C++ functions that forward to them, so a call can never bind
/// to OpenCV's C stubs. Do not include `opencv2/videoio/videoio_c.h` together
/// with this header: the two declare the same names and will not compile side
/// by side, which is the point.
///
/// No C++ exception leaves these functions.

#include <opencv2/core/core_c.h>

/// @def CVLEGACY_API
/// Marks the exported calls of the shared library (built with hidden
/// visibility).
#if defined(__GNUC__) || defined(__clang__)
#define CVLEGACY_API __attribute__((visibility("default")))
#else
#define CVLEGACY_API
#endif

/// The layer's own names; the legacy names at the end of this header forward
/// to them.
namespace cvlegacy {

struct Capture;

/// Loads an image file. The image is made by cvCreateImage (rows 4-byte
/// aligned), so cvReleaseImage releases it.
/// @param fileName the file's path.
/// @param isColor > 0: 3-channel BGR, 8-bit; 0: one channel, 8-bit; < 0: as
///        stored.
/// @return the image, the caller's; NULL when fileName is NULL, the file is
///         missing or cannot be decoded, or memory runs out. After NULL,
///         errno is ENOMEM where memory ran out (for the image, or for
///         OpenCV's decoding of it), and another value otherwise.
CVLEGACY_API IplImage* loadImage(const char* fileName, int isColor);

/// Writes an image file. The format is chosen by the file name's extension
/// (case ignored): one of saveImageFormats(), the formats OpenCV encodes in
/// memory.
///
/// The save does only what a direct write of the file by this process could:
/// - symbolic links are followed to the file they name (a dangling one creates
///   it); a file this process may not write is refused and left as it was;
/// - a FIFO or a device under the name is written to; a folder or socket refused;
/// - a new file, or a file with one link whose owner, group and mode this
///   process can give a new file, is replaced whole or not at all: the image is
///   written to a scratch file beside it that nobody else can open (unnamed
///   where the file system allows, so a killed save leaves nothing), given the
///   earlier file's owner, group and mode, and renamed onto the name; on any
///   failure (a full disk) the earlier file stays exactly as it was;
/// - otherwise (another owner, several links, a folder this process may not
///   write) the image is written into the file in place after room for it was
///   reserved; where the file system cannot reserve room, a disk that fills
///   during the write leaves that file damaged (and the save returns 0).
///
/// A failed save sets errno to its reason: EINVAL when fileName or image is
/// NULL or the format's encoder refuses the image, ENOTSUP for a format not
/// taken, ENOMEM when memory runs out, and otherwise the failing call's own
/// (EACCES, ENOENT, EISDIR, ENOSPC, EFBIG, EIO...). After a save that
/// succeeds, errno means nothing.
/// @param fileName the file's path.
/// @param image the image (an IplImage or another OpenCV array); only read.
/// @param params NULL, or a zero-terminated list of (id, value) pairs as for
///        cv::imwrite.
/// @retval 1 the whole image is in the file and flushed to the disk.
/// @retval 0 fileName or image is NULL; the format is unknown or one of
///           OpenCV's others (.jp2 .exr .hdr .pic .pfm .sr .ras: their encoders
///           go through an unchecked scratch file); image is not an image the
///           format can encode; or the file cannot be written. errno says which.
CVLEGACY_API int saveImage(const char* fileName, const CvArr* image, const int* params);

/// The extensions saveImage() takes, lower case with their dot (".bmp",
/// ".png", ...), in a fixed order; the list ends with NULL. Some encoders
/// take grey images only (.pbm, .pgm).
/// @return the list, which lives as long as the library.
CVLEGACY_API const char* const* saveImageFormats();

/// Whether saveImage() takes fileName's extension.
/// @param fileName the file's path, or NULL.
/// @retval 1 the extension is one of saveImage()'s formats (case ignored).
/// @retval 0 any other extension, a name without one, or NULL.
CVLEGACY_API int savesImageFormat(const char* fileName);

/// Opens camera number index (a V4L2 device, /dev/videoN, on Linux).
/// @param index the camera's number.
/// @return the capture, released with releaseCapture(); NULL when no such
///         camera can be opened.
CVLEGACY_API Capture* createCameraCapture(int index);

/// Opens a named source of frames: whatever OpenCV's capture opens by name,
/// with the first of its backends that takes it (a video file, an image
/// sequence such as "frames/img%03d.png", a device such as /dev/video2, an
/// http:// or rtsp:// stream).
/// @param source the source's name.
/// @return the capture, released with releaseCapture(); NULL when source is
///         NULL or no backend opens it.
CVLEGACY_API Capture* createFileCapture(const char* source);

/// Requests a capture property.
/// @param capture the capture, or NULL.
/// @param propertyId the property (3: frame width, 4: frame height).
/// @param value the value asked for.
/// @retval 1 the camera accepted it.
/// @retval 0 capture is NULL, or the camera did not accept it.
CVLEGACY_API int setCaptureProperty(Capture* capture, int propertyId, double value);

/// Grabs and decodes the next frame. The image belongs to the capture, is
/// reused by the next grab and released with the capture; do not release it.
/// @param capture the capture, or NULL.
/// @return the frame; NULL when capture is NULL or no frame could be grabbed
///         (a file or a sequence at its end, a stream that closed).
CVLEGACY_API IplImage* queryFrame(Capture* capture);

/// Releases the capture and its frame and sets *capture to NULL.
/// @param capture where the capture is held; NULL, or a held NULL, is ignored.
CVLEGACY_API void releaseCapture(Capture** capture);

}  // namespace cvlegacy

/// The legacy handle type. OpenCV's own headers declare struct CvCapture too
/// (and its library defines one); here it stays an opaque name for a
/// cvlegacy::Capture and is never defined.
typedef struct CvCapture CvCapture;

namespace cvlegacy {
/// The legacy handle of a capture.
/// @param capture the capture, or NULL.
/// @return the same pointer as a CvCapture handle.
inline CvCapture* toHandle(Capture* capture) { return reinterpret_cast<CvCapture*>(capture); }
/// The capture of a legacy handle.
/// @param capture the handle, or NULL.
/// @return the same pointer as a capture.
inline Capture* fromHandle(CvCapture* capture) { return reinterpret_cast<Capture*>(capture); }
}  // namespace cvlegacy

/// cvlegacy::loadImage() under its legacy name.
/// @param fileName the file's path.
/// @param isColor > 0: 3-channel BGR, 8-bit; 0: one channel, 8-bit; < 0: as
///        stored.
/// @return the image, the caller's to release with cvReleaseImage; NULL when
///         it cannot be loaded.
inline IplImage* cvLoadImage(const char* fileName, int isColor = 1) {
  return cvlegacy::loadImage(fileName, isColor);
}
/// cvlegacy::saveImage() under its legacy name.
/// @param fileName the file's path.
/// @param image the image; only read.
/// @param params NULL, or a zero-terminated list of (id, value) pairs.
/// @retval 1 the whole image is in the file and flushed to the disk.
/// @retval 0 the image was not saved; errno says why (see
///           cvlegacy::saveImage()).
inline int cvSaveImage(const char* fileName, const CvArr* image, const int* params = nullptr) {
  return cvlegacy::saveImage(fileName, image, params);
}
/// cvlegacy::createCameraCapture() under its legacy name.
/// @param index the camera's number.
/// @return the capture handle; NULL when no such camera can be opened.
inline CvCapture* cvCreateCameraCapture(int index) {
  return cvlegacy::toHandle(cvlegacy::createCameraCapture(index));
}
/// cvlegacy::createFileCapture() under its legacy name.
/// @param source the source's name (a file, an image sequence, a device, a
///        stream).
/// @return the capture handle; NULL when no backend opens it.
inline CvCapture* cvCreateFileCapture(const char* source) {
  return cvlegacy::toHandle(cvlegacy::createFileCapture(source));
}
/// cvlegacy::setCaptureProperty() under its legacy name.
/// @param capture the capture handle, or NULL.
/// @param propertyId the property (3: frame width, 4: frame height).
/// @param value the value asked for.
/// @retval 1 the camera accepted it.
/// @retval 0 capture is NULL, or the camera did not accept it.
inline int cvSetCaptureProperty(CvCapture* capture, int propertyId, double value) {
  return cvlegacy::setCaptureProperty(cvlegacy::fromHandle(capture), propertyId, value);
}
/// cvlegacy::queryFrame() under its legacy name.
/// @param capture the capture handle, or NULL.
/// @return the frame, the capture's; NULL when no frame could be grabbed.
inline IplImage* cvQueryFrame(CvCapture* capture) {
  return cvlegacy::queryFrame(cvlegacy::fromHandle(capture));
}
/// cvlegacy::releaseCapture() under its legacy name.
/// @param capture where the capture handle is held; NULL, or a held NULL, is
///        ignored.
inline void cvReleaseCapture(CvCapture** capture) {
  if (capture == nullptr) return;
  cvlegacy::Capture* own = cvlegacy::fromHandle(*capture);
  cvlegacy::releaseCapture(&own);
  *capture = nullptr;
}

#endif
