// Tells React that tests drive it through act(), so updates flush there and stray ones warn.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
