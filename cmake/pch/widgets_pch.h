#pragma once
#include "app_pch.h"
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QWidget>
