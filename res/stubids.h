/* The stub's resource IDs and the names of the files it writes into its
   workspace, written once: the stub's code, the format's name rules and the
   resource script (stub.rc.in, which the resource compiler preprocesses)
   read them here. Plain #defines, the one form the resource script takes. */
#ifndef SFX_RES_STUBIDS_H
#define SFX_RES_STUBIDS_H

/* Resources. The manifest is CREATEPROCESS_MANIFEST_RESOURCE_ID. */
#define SFX_ICON_ID 1               /* the window's and Explorer's icon */
#define SFX_ANIMATION_ID 129        /* AVI: the progress window's animation */
#define SFX_UI_LIBRARY_ID 1002      /* written out as SFX_UI_LIBRARY_NAME */
#define SFX_UI_LIBRARY_TYPE "FILE"
#define SFX_VERSION_ID 1            /* RT_VERSION, filled in place by pack */

/* Files the stub writes beside the entries: the unpacked engine, the copy it
   starts (also its name in an installed product's folder), the UI library. */
#define SFX_MAIN_EXE_NAME "setup.ovr"
#define SFX_ENGINE_NAME "quarn.setup"
#define SFX_UI_LIBRARY_NAME "setupUI.dll"

/* A name above as a wide literal: SFX_WIDE(SFX_ENGINE_NAME). */
#define SFX_WIDE(text) L"" text

#endif
