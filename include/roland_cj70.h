/* Public interface of libRoland_CJ70.so, the Roland CJ70 driver plug-in.
 *
 * A host loads the library with dlopen, resolves the exports below by name and
 * calls them on its user-interface thread, one at a time.
 *
 * Conventions at the boundary:
 *   Boolean       uint8_t, 0 = false, 1 = true
 *   short string  a length byte followed by up to 255 single-byte characters;
 *                 inputs are passed as the address of the length byte, outputs
 *                 are written into a caller's buffer of 256 bytes
 *   text          a zero-terminated string owned by the caller
 *   records       little-endian, packed, laid out as the structs below
 */
#ifndef ROLAND_CJ70_H
#define ROLAND_CJ70_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define KR_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define KR_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#if defined(KR_BUILDING_PLUGIN)
#define KR_EXPORT __attribute__((visibility("default")))
#else
#define KR_EXPORT
#endif

#define KR_PACKED __attribute__((packed))

/* ---- Records ------------------------------------------------------------ */

/* Printer description filled by Query_Printer (580 bytes). */
typedef struct KR_PACKED KRPrinterInfo {
  int32_t Version;             /* 100 */
  uint8_t DriverName[256];     /* "Roland_CJ70" */
  uint8_t Description[256];    /* "Roland CJ70 Series Driver" */
  uint8_t ShortName[16];       /* "Roland_CJ70", capacity 15 */
  uint8_t DeviceId[16];        /* "ROLAND_CJ70", capacity 15 */
  int16_t Value5;              /* 5 */
  int16_t Value215;            /* 215 */
  double MediaWidth;           /* printable width, mm */
  double MediaLength;          /* printable length, mm; 0 = roll */
  int32_t XResolution;         /* 360 */
  int32_t YResolution;         /* 360 */
  int32_t SettingsSize;        /* 2240 */
} KRPrinterInfo;
KR_STATIC_ASSERT(sizeof(KRPrinterInfo) == 580, "PrinterInfo is 580 bytes");
KR_STATIC_ASSERT(offsetof(KRPrinterInfo, Value5) == 548 && offsetof(KRPrinterInfo, MediaWidth) == 552 &&
                     offsetof(KRPrinterInfo, XResolution) == 568 && offsetof(KRPrinterInfo, SettingsSize) == 576,
                 "PrinterInfo layout");

/* Black generation and ink limit (40 bytes). */
typedef struct KR_PACKED KRGcrRecord {
  double X1, Y1, X2, Y2;
  int32_t MaxInk;  /* 255 = 100 % */
  int32_t Mode;    /* 0 under colour removal, 1 black generation */
} KRGcrRecord;
KR_STATIC_ASSERT(sizeof(KRGcrRecord) == 40, "GcrRecord is 40 bytes");

/* One hue control point of a GMA definition (120 bytes). */
typedef struct KR_PACKED KRGmaHuePoint {
  double Angle;       /* radians */
  int32_t Colour;     /* 0x00BBGGRR */
  uint8_t Name[28];   /* short string, capacity 27 */
  double Values[10];
} KRGmaHuePoint;
KR_STATIC_ASSERT(sizeof(KRGmaHuePoint) == 120, "GmaHuePoint is 120 bytes");

/* Gamut mapping definition (1552 bytes). */
typedef struct KR_PACKED KRGmaRecord {
  uint8_t Desc[41];   /* short string, capacity 40 */
  uint8_t Reserved1[3];
  int32_t RenderingIntent;
  int32_t Method;     /* 0 default, 1 K clip */
  uint8_t Reserved2[4];
  double Params[6];
  KRGmaHuePoint Hues[12];
  uint8_t Disabled;   /* 1 = no gamut mapping */
  uint8_t Reserved3[7];
} KRGmaRecord;
KR_STATIC_ASSERT(sizeof(KRGmaRecord) == 1552, "GmaRecord is 1552 bytes");
KR_STATIC_ASSERT(offsetof(KRGmaRecord, RenderingIntent) == 44 && offsetof(KRGmaRecord, Params) == 56 &&
                     offsetof(KRGmaRecord, Hues) == 104 && offsetof(KRGmaRecord, Disabled) == 1544,
                 "GmaRecord layout");

/* The driver settings block (2240 bytes). */
typedef struct KR_PACKED KRSettingsBlock {
  int32_t RecordSize;          /* 2240 */
  uint8_t DriverName[21];      /* short string "Roland_CJ70", capacity 20 */
  uint8_t RollMedia;
  uint8_t Model42Inch;
  uint8_t ProfileName[256];    /* short string */
  uint8_t Unused[5];
  KRGcrRecord GcrSettings;
  KRGmaRecord GmaData;
  int32_t DitherType;          /* 0 error diffusion, 1..5 screens */
  int32_t NoiseLevel;          /* 0..128 */
  double ScreenAngles[8];      /* degrees */
  int32_t XResolution;
  int32_t YResolution;
  int32_t InkSet;
  int32_t DotStyle;
  int32_t Passes;
  int32_t PrinterIndex;        /* -1 = none */
  uint8_t OutputFileName[256]; /* short string; empty = the queue */
  float PageWidth;             /* mm */
  float PageHeight;            /* mm; 0 = unlimited */
} KRSettingsBlock;
KR_STATIC_ASSERT(sizeof(KRSettingsBlock) == 2240, "SettingsBlock is 2240 bytes");
KR_STATIC_ASSERT(offsetof(KRSettingsBlock, ProfileName) == 27 && offsetof(KRSettingsBlock, GcrSettings) == 288 &&
                     offsetof(KRSettingsBlock, GmaData) == 328 && offsetof(KRSettingsBlock, DitherType) == 1880 &&
                     offsetof(KRSettingsBlock, ScreenAngles) == 1888 &&
                     offsetof(KRSettingsBlock, XResolution) == 1952 &&
                     offsetof(KRSettingsBlock, PrinterIndex) == 1972 &&
                     offsetof(KRSettingsBlock, OutputFileName) == 1976 &&
                     offsetof(KRSettingsBlock, PageWidth) == 2232 && offsetof(KRSettingsBlock, PageHeight) == 2236,
                 "SettingsBlock layout");

/* The job status record as exchanged (944 bytes). */
typedef struct KR_PACKED KRJobStatus {
  int32_t Status;              /* 0 running, 1 stopped */
  uint8_t JobName[256];
  uint32_t StartTime;          /* ms tick count */
  int32_t PageNumber;
  int32_t BytesSent;
  int32_t CurrentRow;
  uint8_t StatusText[256];
  int32_t XResolution;
  int32_t YResolution;
  int32_t XResTimes210;
  int32_t YResTimes297;
  int32_t SourceWidth;
  int32_t SourceHeight;
  int32_t OutputWidth;
  int32_t OutputHeight;
  int32_t Reserved564;
  uint8_t Reserved568;
  uint8_t Reserved569;
  uint8_t Unused570[2];
  int32_t InkSet;
  int32_t PlaneCount;
  int32_t ColourMode;          /* 0/1 RGB, 2 L*a*b*, 5 ink codes */
  int32_t DotStyle;
  int32_t Reserved588;
  int32_t BitsPerDot;
  uint8_t ErrorDiffusion;
  uint8_t Unused597[3];
  int32_t NoiseLevel;
  int32_t DitherType;
  double ScreenAngles[8];
  int32_t PagesStarted;
  int32_t Copies;
  int32_t PrinterIndex;
  uint8_t OutputFile[256];
  uint8_t Unused940[4];
} KRJobStatus;
KR_STATIC_ASSERT(sizeof(KRJobStatus) == 944, "JobStatus is 944 bytes");
KR_STATIC_ASSERT(offsetof(KRJobStatus, StatusText) == 276 && offsetof(KRJobStatus, XResTimes210) == 540 &&
                     offsetof(KRJobStatus, InkSet) == 572 && offsetof(KRJobStatus, BitsPerDot) == 592 &&
                     offsetof(KRJobStatus, ScreenAngles) == 608 && offsetof(KRJobStatus, OutputFile) == 684,
                 "JobStatus layout");

/* A bitmap exchanged with the host: top-down rows of B, G, R(, A) bytes. */
typedef struct KRBitmap {
  int32_t Width;
  int32_t Height;
  int32_t BitsPerPixel;  /* 24 or 32 */
  int32_t Stride;        /* bytes per row */
  uint8_t* Bits;
} KRBitmap;

/* Host callback: kind 2 prints the bitmap in value (a KRBitmap*) at resolution
 * (x, y); kind 3 asks the host to open the settings. */
typedef void (*KRHostCallback)(int32_t kind, intptr_t value, int32_t x, int32_t y);

/* ---- Exports ------------------------------------------------------------ */

KR_EXPORT void Query_Printer(KRPrinterInfo* info);
KR_EXPORT void Initialize_Plugin(void);
KR_EXPORT void Finalize_Plugin(void);
KR_EXPORT void Plugin_Load_Profile(void);
KR_EXPORT void Plugin_Free_Profile(void);
KR_EXPORT void Set_Plugin_Preview(KRBitmap* bitmap);
KR_EXPORT int32_t Get_Plugin_Data(KRSettingsBlock* buffer);
KR_EXPORT void Set_Plugin_Data(const void* data, int32_t size);
KR_EXPORT uint8_t Choose_Plugin_Data(int32_t selector);
KR_EXPORT uint8_t Set_Plugin_Datatype(int32_t code, const uint8_t* value);
KR_EXPORT void Get_Plugin_Datatype(int32_t code, uint8_t* value);
KR_EXPORT KRBitmap* Get_GMA_Data(int32_t request, int32_t value, int32_t width, int32_t height);
KR_EXPORT void Get_GMA_Desc(int32_t ignored, uint8_t* text);
KR_EXPORT void Get_Plugin_Settings(KRJobStatus* buffer);
KR_EXPORT uint8_t Plugin_Rip_BMP(KRBitmap* bitmap, int32_t colourMode, const int32_t* resolution, int32_t applyGma,
                                 const uint8_t* jobName, const uint8_t* documentName);
KR_EXPORT uint8_t Prepare_PrintJob(int32_t sourceWidth, int32_t sourceHeight, int32_t outputWidth,
                                   int32_t outputHeight, int32_t colourMode, const uint8_t* jobName);
KR_EXPORT void Finalize_PrintJob(void);
KR_EXPORT void Insert_SpotColor(int32_t centre1, int32_t centre2, int32_t centre3, int32_t radius, int32_t L,
                                int32_t a, int32_t b);
KR_EXPORT uint8_t Force_InkColor(int32_t request, int32_t ink, int32_t centre1, int32_t centre2, int32_t centre3,
                                 int32_t radius);
KR_EXPORT uint8_t Plugin_SpoolPrintJob(const char* fileName);
KR_EXPORT int32_t Plugin_OpenPrinter(void);
KR_EXPORT uint8_t Plugin_StartDoc(const uint8_t* documentName);
KR_EXPORT int32_t Plugin_StartPage(int32_t page);
KR_EXPORT uint8_t Plugin_PrintRow(const uint8_t* ch1, const uint8_t* ch2, const uint8_t* ch3, const uint8_t* ch4,
                                  int32_t length, int32_t outputWidth, int32_t row);
KR_EXPORT void Plugin_EndPage(void);
KR_EXPORT int32_t Plugin_StartCut(void);
KR_EXPORT int32_t Plugin_PrintVector(int32_t flags, double first, double second);
KR_EXPORT void Plugin_EndCut(void);
KR_EXPORT void Plugin_EndDoc(void);
KR_EXPORT void Plugin_ClosePrinter(void);
KR_EXPORT int32_t Plugin_Status(void);
KR_EXPORT int32_t Plugin_CustomEvent(int32_t first, int32_t second);

/* Additions of this port. */
/* Frees a bitmap the library handed to the host. */
KR_EXPORT void Plugin_FreeBitmap(KRBitmap* bitmap);
/* Writes the message of the last failure that an export could not report
 * through its result (a short string, empty when none) and clears it. */
KR_EXPORT void Plugin_LastError(uint8_t text[256]);

/* What became of the last job sent to a print queue, as the print server last
 * reported it: after Plugin_ClosePrinter and after Plugin_SpoolPrintJob. The
 * texts are short strings. State: 0 no queue job (a file, or none created),
 * 1 unknown (the server did not answer), 2 removed (the server no longer knows
 * the job), 3 pending, 4 held, 5 processing,
 * 6 stopped, 7 canceled, 8 aborted, 9 completed (the IPP job states). */
typedef struct KR_PACKED KROutputJob {
  int32_t JobId;               /* the server's job number, 0 when none */
  int32_t State;
  int64_t BytesSent;           /* bytes the destination accepted */
  uint8_t PrinterStopped;      /* 1 when the queue's printer has stopped */
  uint8_t Queue[256];          /* the queue's name */
  uint8_t Reasons[256];        /* job-state-reasons keywords, separated by "," */
  uint8_t Message[256];        /* job-printer-state-message */
  uint8_t PrinterMessage[256]; /* printer-state-message */
} KROutputJob;
KR_STATIC_ASSERT(sizeof(KROutputJob) == 1041, "KROutputJob is 1041 bytes");
KR_EXPORT void Plugin_OutputJob(KROutputJob* job);

/* Pixels with a dot (any level) per plane (8 entries, planes beyond the job's
 * are 0) in the rows of the current job so far, or of the last job once it is
 * finalised: ink coverage without reading the stream back. Zeros before any job. */
KR_EXPORT void Plugin_InkDots(int64_t dots[8]);

/* Runs one of the settings dialog's calibration and test prints by its
 * command name ("test-page", "print-profile", ... as kestrane calibrate
 * --help lists them) without an operator: `answers` holds the answers to its
 * questions as "name=value" lines (UTF-8). Writes every message of the run,
 * one per line, into `report` (NUL-terminated, cut to reportSize - 1 bytes).
 * Returns 0 done, 1 cancelled (nothing printed), 2 failed, 3 no such
 * operation; a failure outside the operation goes to Plugin_LastError. */
KR_EXPORT int32_t Plugin_Calibrate(const char* operation, const char* answers, char* report, int32_t reportSize);

#ifdef __cplusplus
}
#endif

#undef KR_STATIC_ASSERT
#endif /* ROLAND_CJ70_H */
