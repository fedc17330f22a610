/* Marks a function of libvelmora's exported interface.
 *
 * The library is compiled with hidden visibility and linked behind a version script that keeps
 * only Discord_ names global: a function of the interface needs both this mark and its Discord_
 * prefix to be visible to the program. */
#ifndef VELMORA_PUBLIC_EXPORT_H_
#define VELMORA_PUBLIC_EXPORT_H_

#define DISCORD_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define DISCORD_EXTERN_C_BEGIN extern "C" {
#define DISCORD_EXTERN_C_END }
#else
#define DISCORD_EXTERN_C_BEGIN
#define DISCORD_EXTERN_C_END
#endif

#endif /* VELMORA_PUBLIC_EXPORT_H_ */
