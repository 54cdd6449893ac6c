// Makes swapped-when-perceptual.icc: an RGB profile (Lab connection space, tables of two points
// a side) whose perceptual table swaps red and blue and whose colorimetric one does not, so that a
// colour drawn at the wrong rendering intent shows at once.
//   cc swapped-when-perceptual.c -llcms2 && ./a.out swapped-when-perceptual.icc
#include <lcms2.h>
#include <stdio.h>
static cmsPipeline *table(cmsContext ctx, cmsHTRANSFORM toLab, int swap)
{
    cmsUInt16Number values[8 * 3];
    for (int r = 0; r < 2; ++r)
        for (int g = 0; g < 2; ++g)
            for (int b = 0; b < 2; ++b) {
                float rgb[3] = {(float)(swap ? b : r), (float)g, (float)(swap ? r : b)};
                cmsCIELab lab;
                cmsDoTransform(toLab, rgb, &lab, 1);
                cmsFloat2LabEncoded(&values[((r * 2 + g) * 2 + b) * 3], &lab);
            }
    cmsPipeline *p = cmsPipelineAlloc(ctx, 3, 3);
    cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(ctx, 3, NULL));
    cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocCLut16bit(ctx, 2, 3, 3, values));
    cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(ctx, 3, NULL));
    return p;
}
int main(int argc, char **argv)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(NULL);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_FLT, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE p = cmsCreateProfilePlaceholder(NULL);
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigInputClass);
    cmsSetColorSpace(p, cmsSigRgbData);
    cmsSetPCS(p, cmsSigLabData);
    cmsSetHeaderRenderingIntent(p, INTENT_PERCEPTUAL);
    cmsMLU *desc = cmsMLUalloc(NULL, 1);
    cmsMLUsetASCII(desc, "en", "US", "Swapped when perceptual");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
    cmsWriteTag(p, cmsSigCopyrightTag, desc);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline *perceptual = table(NULL, toLab, 1);
    cmsPipeline *colorimetric = table(NULL, toLab, 0);
    cmsWriteTag(p, cmsSigAToB0Tag, perceptual);
    cmsWriteTag(p, cmsSigAToB1Tag, colorimetric);
    cmsMD5computeID(p);
    return cmsSaveProfileToFile(p, argv[1]) ? 0 : 1;
}
